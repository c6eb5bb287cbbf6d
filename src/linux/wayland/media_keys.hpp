// Media keys in a Wayland session of a wlroots compositor: pressed on a virtual keyboard of their
// own, so the compositor's key bindings and the focused program receive them as they would a real
// keyboard's (XTest would reach only XWayland's programs).
#pragma once

#include "base/error.hpp"

#include <cstdint>

namespace corvane::wayland {

/// Whether the compositor offers the virtual keyboard (checked once, at the first call).
bool media_keys_offered();

/// Presses and releases the media key of the Windows virtual key (play, next, mute, volume...).
/// Callable from any thread: one keyboard serves every press, one press at a time.
Result<void> press_media_key(std::uint16_t vk);

} // namespace corvane::wayland
