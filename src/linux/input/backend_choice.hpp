// Which input backend the Linux build takes, from what the session offers: looked at once, at start.
#pragma once

#include "base/logging.hpp"
#include "linux/wayland/connection.hpp"

#include <span>
#include <string>

namespace corvane::input {

/// What the session offers for input.
struct SessionOffer {
    /// A Wayland compositor answers at WAYLAND_DISPLAY.
    bool wayland = false;
    /// It offers the wlroots virtual pointer and the virtual keyboard, and a seat for them.
    bool virtual_input = false;
    /// DISPLAY reaches an X server (XWayland in a Wayland session).
    bool x_display = false;
};

enum class InputBackend {
    /// zwlr_virtual_pointer_v1 and zwp_virtual_keyboard_v1 (wlroots compositors: sway, ...).
    wlroots,
    /// XTest through XWayland: it reaches only the programs XWayland runs.
    xwayland,
    /// XTest on an X session.
    x11,
    /// Nothing to inject into.
    none,
};

struct BackendChoice {
    InputBackend backend = InputBackend::none;
    /// The log line that says which it took, and its level.
    log::Level level = log::Level::info;
    std::string line;
    /// Why input is refused, for `none`.
    std::string refusal;
};

/// Whether the compositor's globals include both virtual input managers and a seat.
bool offers_virtual_input(std::span<const wayland::Global> globals);

/// The backend for the offer: the virtual pointer and keyboard where the compositor offers them, XTest
/// through XWayland (with a warning) in another Wayland session, XTest on an X session, else none.
BackendChoice choose_backend(const SessionOffer& offer);

} // namespace corvane::input
