// Exchanges with the compositor that wait a bounded time: the thread that sends input must never
// hang on a compositor that stopped reading or answering. Failures read as words: a broken
// connection, or the request the compositor refused.
#pragma once

#include "base/error.hpp"

#include <chrono>
#include <cstdint>
#include <string_view>

struct wl_display;

namespace corvane::wayland {

/// Sends what is queued, waiting at most `limit` for room in the connection.
Result<void> flush_within(wl_display* display, std::chrono::milliseconds limit);

/// Handles the events that have arrived, without waiting for more.
Result<void> dispatch_arrived(wl_display* display);

/// Sends what is queued and waits, at most `limit`, until the compositor has handled it all.
Result<void> sync_within(wl_display* display, std::chrono::milliseconds limit);

/// The time of an input event: milliseconds of the steady clock, as the protocols' `time` arguments take it.
std::uint32_t event_time();

/// Whether the connection has ended (broken, or closed by the compositor for a refused request).
bool broken(wl_display* display);

/// The connection's failure in words, after `what` ("sending keys", ...).
Error failure_of(wl_display* display, std::string_view what);

} // namespace corvane::wayland
