#include "input/injector.hpp"

#include "base/logging.hpp"
#include "base/thread_name.hpp"

#include <exception>
#include <system_error>

namespace corvane::input {
namespace {

// One request's outcome; a backend that throws fails only that request.
Result<void> exec_guarded(Backend& backend, const InputCmd& cmd) {
    try {
        return backend.exec(cmd);
    } catch (const std::exception& e) {
        return Error(e.what()).context("the input backend failed");
    } catch (...) {
        return Error("the input backend failed");
    }
}

} // namespace

void run_injector(InjectorReceiver& receiver, Backend& backend) {
    while (auto request = receiver.receive()) {
        if (request->cancelled && request->cancelled->load()) {
            if (request->reply) std::move(*request->reply).send(Error("withdrawn before its turn"));
            continue;
        }
        auto outcome = exec_guarded(backend, request->cmd);
        if (!outcome)
            log::warn(log::input, "injection failed: " + outcome.error().to_string(),
                      {{"cmd", debug_form(request->cmd)}});
        // A requester that stopped waiting simply never reads this.
        if (request->reply) std::move(*request->reply).send(std::move(outcome));
    }
    if (auto summary = backend.counters()) log::info(log::input, "injector shutting down; " + *summary);
}

Injector::~Injector() {
    // A moved-from Injector has no thread left to stop.
    if (!thread_.joinable()) return;
    // Dropping this sender would not be enough: copies of it may still exist and keep the queue
    // open, and the join would then wait for them.
    sender.close();
    thread_.join();
}

Result<Injector> spawn(bool dry_run) {
    return spawn_with([dry_run] { return make_backend(dry_run); });
}

Result<Injector> spawn_with(BackendFactory factory, std::size_t capacity) {
    InjectorQueue queue(capacity);
    try {
        std::thread worker([receiver = std::move(queue.receiver), factory = std::move(factory)]() mutable {
            platform::name_current_thread("input-injector");
            // Made here so that the backend is built, used and destroyed on this one thread.
            auto backend = factory();
            run_injector(receiver, *backend);
        });
        return Injector(std::move(queue.sender), std::move(worker));
    } catch (const std::system_error& e) {
        return Error(e.what()).context("spawn injector thread");
    }
}

} // namespace corvane::input
