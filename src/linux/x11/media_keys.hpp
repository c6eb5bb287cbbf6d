// The media and volume keys on an X display, pressed through XTest as their XF86 keysyms.
#pragma once

#include "base/error.hpp"

#include <cstdint>

namespace corvane::x11 {

/// Presses and releases the key of a Windows media or volume virtual-key code.
Result<void> press_media_key(std::uint16_t vk);

} // namespace corvane::x11
