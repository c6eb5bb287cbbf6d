#include "input/injector.hpp"

#include "logging.hpp"
#include "thread_name.hpp"

#include <system_error>
#include <thread>

namespace corvane::input {

void run_injector(InjectorReceiver& receiver, Backend& backend) {
    while (auto request = receiver.receive()) {
        auto outcome = backend.exec(request->cmd);
        if (!outcome)
            log::warn(log::input, "injection failed: " + outcome.error().to_string(),
                      {{"cmd", debug_form(request->cmd)}});
        // A requester that stopped waiting simply never reads this.
        if (request->reply) std::move(*request->reply).send(std::move(outcome));
    }
    if (auto summary = backend.counters()) log::info(log::input, "injector shutting down; " + *summary);
}

Result<InjectorSender> spawn(bool dry_run) {
    return spawn_with([dry_run] { return make_backend(dry_run); });
}

Result<InjectorSender> spawn_with(BackendFactory factory, std::size_t capacity) {
    InjectorQueue queue(capacity);
    try {
        std::thread([receiver = std::move(queue.receiver), factory = std::move(factory)]() mutable {
            platform::name_current_thread("input-injector");
            auto backend = factory();
            run_injector(receiver, *backend);
        }).detach();
    } catch (const std::system_error& e) {
        return Error(e.what()).context("spawn injector thread");
    }
    return std::move(queue.sender);
}

} // namespace corvane::input
