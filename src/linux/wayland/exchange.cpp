#include "linux/wayland/exchange.hpp"

#include <wayland-client.h>

#include <fmt/format.h>

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corvane::wayland {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the connection's descriptor to become ready for `events`; false once the deadline has passed.
bool ready(wl_display* display, short events, Clock::time_point deadline) {
    pollfd fd{wl_display_get_fd(display), events, 0};
    for (;;) {
        int n = poll(&fd, 1, remaining_ms(deadline));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

// Reads what has arrived, waiting for it until the deadline (not at all when the deadline has passed).
Result<void> read_until(wl_display* display, Clock::time_point deadline, std::string_view what) {
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return failure_of(display, what);
    if (!ready(display, POLLIN, deadline)) {
        wl_display_cancel_read(display);
        return ok();
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
        return failure_of(display, what);
    return ok();
}

Result<void> flush_until(wl_display* display, Clock::time_point deadline, std::chrono::milliseconds limit) {
    while (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) return failure_of(display, "sending to the compositor");
        if (!ready(display, POLLOUT, deadline))
            return Error(fmt::format("the compositor has not read what this program sent for {} ms", limit.count()));
    }
    return ok();
}

void on_done(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }
constexpr wl_callback_listener done_listener{on_done};

// Words for the refusals the protocols this program speaks define, and for the compositor's own.
std::string refusal(const wl_interface* interface, std::uint32_t code) {
    std::string_view name = interface ? interface->name : "";
    if (name == "zwp_virtual_keyboard_manager_v1" && code == 0)
        return "the compositor does not let this program have a virtual keyboard";
    if (name == "zwp_virtual_keyboard_v1" && code == 0) return "the compositor refused a key sent before its keymap";
    if (name == "zwlr_virtual_pointer_v1") return fmt::format("the compositor refused a wheel event (error {})", code);
    if (name == "wl_display" && code == WL_DISPLAY_ERROR_NO_MEMORY)
        return "the compositor ran out of memory for a request (a keymap it could not take, say)";
    return fmt::format("the compositor refused a request of {} (error {})", name.empty() ? "the connection" : name,
                       code);
}

} // namespace

std::uint32_t event_time() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

bool broken(wl_display* display) { return wl_display_get_error(display) != 0; }

Error failure_of(wl_display* display, std::string_view what) {
    int code = wl_display_get_error(display);
    if (code == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        std::uint32_t protocol_code = wl_display_get_protocol_error(display, &interface, &id);
        return Error(refusal(interface, protocol_code)).context(std::string(what));
    }
    return Error(std::strerror(code ? code : EPIPE)).context(fmt::format("{}: the Wayland connection broke", what));
}

Result<void> flush_within(wl_display* display, std::chrono::milliseconds limit) {
    if (broken(display)) return failure_of(display, "sending to the compositor");
    return flush_until(display, Clock::now() + limit, limit);
}

Result<void> dispatch_arrived(wl_display* display) {
    if (broken(display)) return failure_of(display, "reading from the compositor");
    return read_until(display, Clock::now(), "reading from the compositor");
}

Result<void> sync_within(wl_display* display, std::chrono::milliseconds limit) {
    if (broken(display)) return failure_of(display, "waiting for the compositor");
    auto deadline = Clock::now() + limit;
    bool done = false;
    auto* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &done_listener, &done);
    Result<void> outcome = flush_until(display, deadline, limit);
    while (outcome && !done) {
        if (Clock::now() >= deadline) {
            outcome = Error(fmt::format("the compositor did not answer within {} ms", limit.count()));
            break;
        }
        outcome = read_until(display, deadline, "waiting for the compositor");
    }
    // A late answer to a callback destroyed here is dropped by the client library.
    wl_callback_destroy(callback);
    return outcome;
}

} // namespace corvane::wayland
