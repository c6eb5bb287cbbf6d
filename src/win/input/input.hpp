// Real input through the Windows input API. Blocking and stateless; called only from the
// injector thread. This header needs no Windows headers, so the backend beside the
// injector can include it.
#pragma once

#include "base/error.hpp"
#include "input/records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::win::input {

/// Sends the records in one call, so that nothing else is inserted between them.
Result<void> send(const std::vector<corvane::input::InputRecord>& records);
/// The pointer position in virtual-desktop pixels.
Result<corvane::input::Pixel> cursor_position();
/// Puts the pointer on the pixel (clamped onto the virtual desktop).
Result<void> move_to(std::int32_t x, std::int32_t y);
/// Moves the pointer by (dx, dy) pixels, as an absolute move to the resulting pixel.
Result<void> move_relative(std::int32_t dx, std::int32_t dy);
/// Moves the pointer to the fractions (0..1) of the virtual desktop.
Result<void> move_absolute(double x, double y);
/// Turns the wheels by whole notches: vertical (positive dy scrolls down), then horizontal.
Result<void> scroll(std::int32_t dx, std::int32_t dy);
/// Presses or releases the button "l", "m" or "r".
Result<void> button(std::string_view name, bool down);
/// Presses and, if that worked, releases the button.
Result<void> click(std::string_view name);
/// Types the text as Unicode key events.
Result<void> text(std::string_view text);
/// The virtual key of a modifier name.
Result<std::uint16_t> modifier_vk(std::string_view name);
/// Presses the modifiers, presses and releases the key, releases the modifiers in reverse.
Result<void> combo(const std::vector<std::string>& mods, std::string_view key);

} // namespace corvane::win::input
