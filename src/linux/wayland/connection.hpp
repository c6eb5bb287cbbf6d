// Connections to the Wayland compositor the session runs. Like the X11 layer, every part of the
// desktop (input, clipboard, windows) opens a connection of its own and uses it from one thread.
#pragma once

#include "base/error.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_interface;

namespace corvane::wayland {

/// One global the compositor offers: the interface it answers and its highest version.
struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
};

/// A client connection with the compositor's globals as they stood when it opened.
class Connection {
public:
    /// Connects to the compositor WAYLAND_DISPLAY names (a socket name in XDG_RUNTIME_DIR, or an absolute
    /// path) and reads its globals; fails in words when it is unset, cannot be reached, or does not
    /// answer within `limit` (a compositor that hangs must not hang the thread that asks).
    static Result<std::unique_ptr<Connection>> open(std::chrono::milliseconds limit = std::chrono::seconds(5));

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    wl_display* display() const { return display_; }
    const std::vector<Global>& globals() const { return globals_; }
    /// The global of that interface, if the compositor offers one.
    const Global* find(std::string_view interface) const;
    /// Binds the global of `interface` at the lower of its version and `max_version`; null when not offered.
    void* bind(const wl_interface& interface, std::uint32_t max_version);
    /// Binds that global (one of several of an interface, such as the outputs) as `interface`, at the
    /// lower of its version and `max_version`.
    void* bind(const Global& global, const wl_interface& interface, std::uint32_t max_version);
    /// The first seat, bound at version 1 on the first call; null when the compositor has none.
    wl_seat* seat();

    /// Sends what is queued and waits until the compositor has handled it; fails when the connection broke.
    Result<void> roundtrip();
    /// Sends what is queued without waiting.
    Result<void> flush();

private:
    Connection() = default;
    Result<void> failure(std::string_view what) const;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::vector<Global> globals_;
};

/// Whether the session names a Wayland compositor that can be reached; checked once, at the first call.
bool session_available();

} // namespace corvane::wayland
