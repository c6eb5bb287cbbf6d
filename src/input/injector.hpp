// The injector thread: the one consumer of the injector queue.
#pragma once

#include "base/error.hpp"
#include "input/backend.hpp"
#include "input/queue.hpp"

#include <functional>
#include <memory>
#include <thread>

namespace corvane::input {

/// Carries out queued requests strictly in order, answering each one that asks for a reply,
/// until the queue is closed and empty; then logs the backend's counters. A backend that
/// throws fails that one request.
void run_injector(InjectorReceiver& receiver, Backend& backend);

using BackendFactory = std::function<std::unique_ptr<Backend>()>;

/// The running "input-injector" thread and a sending end of its queue. Destroying it closes the
/// queue and waits for the thread, so nothing the thread does outlives its owner (its last log
/// line included).
class Injector {
public:
    Injector(InjectorSender tx, std::thread worker) : sender(std::move(tx)), thread_(std::move(worker)) {}
    Injector(Injector&&) noexcept = default;
    Injector& operator=(Injector&&) = delete;
    ~Injector();

    InjectorSender sender;

private:
    std::thread thread_;
};

/// Starts the thread with the backend `make_backend(dry_run)`.
Result<Injector> spawn(bool dry_run);

/// As `spawn`, with the backend made by `factory` on the new thread.
Result<Injector> spawn_with(BackendFactory factory, std::size_t capacity = queue_capacity);

} // namespace corvane::input
