// The injector thread: the one consumer of the injector queue.
#pragma once

#include "error.hpp"
#include "input/backend.hpp"
#include "input/queue.hpp"

#include <functional>
#include <memory>

namespace corvane::input {

/// Carries out queued requests strictly in order, answering each one that asks for a reply,
/// until the queue is closed and empty; then logs the backend's counters.
void run_injector(InjectorReceiver& receiver, Backend& backend);

using BackendFactory = std::function<std::unique_ptr<Backend>()>;

/// Starts the detached "input-injector" thread with the backend `make_backend(dry_run)` and
/// gives the queue's sending end. The thread ends once every sending end is gone.
Result<InjectorSender> spawn(bool dry_run);

/// As `spawn`, with the backend made by `factory` on the new thread.
Result<InjectorSender> spawn_with(BackendFactory factory, std::size_t capacity = queue_capacity);

} // namespace corvane::input
