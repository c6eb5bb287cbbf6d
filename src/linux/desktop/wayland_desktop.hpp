// The Linux desktop in a Wayland session: the clipboard and the windows through the wlroots
// protocols where the compositor offers them (the clipboard of XWayland, else none, where it
// offers no data control; no windows where it does not tell them); the approval question, media
// keys and power actions as in an X11 session.
#pragma once

#include "desktop/desktop.hpp"

#include <memory>

namespace corvane {

/// The desktop of the Wayland session the environment names (`wayland::session_available()`).
/// Serving says in the log what it found, when it starts the clipboard's watcher.
std::shared_ptr<Desktop> make_wayland_desktop();

} // namespace corvane
