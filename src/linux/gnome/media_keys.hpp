// Media keys in GNOME's Wayland session: pressed at the keys' evdev codes on a Mutter remote-desktop
// session of their own, so GNOME's media handling and the focused program hear them as a real
// keyboard's. Their own session and bus connection: they are pressed from the blocking pool, and an
// sd-bus connection serves one thread at a time.
#pragma once

#include "base/error.hpp"

#include <cstdint>

namespace corvane::gnome {

/// Whether GNOME's remote desktop is on the session bus (checked once, at the first call).
bool media_keys_offered();

/// Presses and releases the media key of the Windows virtual key. Callable from any thread: one
/// session, kept open, serves every press, one press at a time; a broken one is started again at the
/// next press.
Result<void> press_media_key(std::uint16_t vk);

} // namespace corvane::gnome
