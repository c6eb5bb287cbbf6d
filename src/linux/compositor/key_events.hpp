// Key presses by their codes in the compositor's layout, for text and combinations: the same events
// whichever interface (KWin's fake input, Mutter's keycodes) carries them.
#pragma once

#include "base/error.hpp"
#include "input/records.hpp"
#include "linux/wayland/seat_layout.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace corvane::compositor {

/// One key event: the key's evdev code, pressed (true) or released.
using KeyEvent = std::pair<std::uint32_t, bool>;

/// The events that type the strokes: held modifiers down, the key down and up, the held ones up.
std::vector<KeyEvent> stroke_events(const std::vector<wayland::KeyStroke>& strokes);

/// The events of a combination's records (input::combo_records): every key is found in the layout
/// before the first is pressed, so a combination is sent whole or not at all.
Result<std::vector<KeyEvent>> combo_events(const wayland::SeatLayout& keymap,
                                           const std::vector<input::InputRecord>& records);

} // namespace corvane::compositor
