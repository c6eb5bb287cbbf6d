// Media keys in KDE Plasma's Wayland session: pressed through KWin's fake input at the keys' evdev
// codes, so KWin's media handling and the focused program hear them as a real keyboard's. They have
// a connection of their own (they are pressed from the blocking pool, not the input thread).
#pragma once

#include "base/error.hpp"

#include <cstdint>

namespace corvane::kde {

/// Whether KWin offers its fake input (version 4) to this program (checked once, at the first call).
bool media_keys_offered();

/// Presses and releases the media key of the Windows virtual key. Callable from any thread: one
/// connection, kept open, serves every press, one press at a time; a broken one is opened again at
/// the next press.
Result<void> press_media_key(std::uint16_t vk);

} // namespace corvane::kde
