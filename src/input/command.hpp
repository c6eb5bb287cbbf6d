// One input command for the injector, and its debug form for log lines.
#pragma once

#include "protocol/buttons.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::input {

/// Move the pointer by this many pixels (positive: right, down).
struct MoveRel {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};
/// Move the pointer to this fraction of the virtual desktop (0.0 left/top, 1.0 right/bottom).
struct MoveAbs {
    double x = 0.0;
    double y = 0.0;
};
/// Turn the wheel: `dx` notches to the right, `dy` notches towards the user (scrolling down).
struct Scroll {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};
/// Press and release a mouse button.
struct Click {
    Btn btn = Btn::L;
};
/// Press or release a mouse button.
struct Button {
    Btn btn = Btn::L;
    Dir dir = Dir::Down;
};
/// Type the text.
struct Text {
    std::string text;
};
/// Press the modifiers in order, press and release the key, release the modifiers in reverse.
struct Combo {
    std::vector<std::string> mods;
    std::string key;
};

using InputCmd = std::variant<MoveRel, MoveAbs, Scroll, Click, Button, Text, Combo>;

/// The command as log lines show it: `Click { btn: L }`, `Combo { mods: ["ctrl"], key: "c" }`.
std::string debug_form(const InputCmd& cmd);

/// A 64-bit float the way the debug form writes it: shortest exact digits, always with a
/// fraction or an exponent ("1.0", "0.25", "1e-7", "NaN", "inf").
std::string debug_float(double value);

} // namespace corvane::input
