/*
 * Pins the text form of input commands: variant and field names, string escapes, the notation of
 * floating-point numbers and the names of buttons. The injector tests compare recorded commands
 * and log lines with the same debug form, so a change of format reaches them too.
 */
#include "input/command.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::input {
namespace {

TEST(InputCommand, DebugFormNamesVariantAndFieldsInOrder) {
    struct Case {
        InputCmd cmd;
        const char* expected;
    };
    // Quotes, backslashes and newlines get short escapes and the escape byte becomes a hexadecimal
    // one, while UTF-8 text such as é passes unchanged.
    const Case cases[] = {
        {MoveRel{-3, 7}, "MoveRel { dx: -3, dy: 7 }"},
        {MoveAbs{0.5, 1.0}, "MoveAbs { x: 0.5, y: 1.0 }"},
        {Scroll{2, -1}, "Scroll { dx: 2, dy: -1 }"},
        {Click{Btn::L}, "Click { btn: L }"},
        {Button{Btn::M, Dir::Up}, "Button { btn: M, dir: Up }"},
        {Button{Btn::R, Dir::Down}, "Button { btn: R, dir: Down }"},
        {Text{"say \"hi\"\\\n\x1b"}, R"(Text { text: "say \"hi\"\\\n\u{1b}" })"},
        {Text{"h\xC3\xA9llo"}, "Text { text: \"h\xC3\xA9llo\" }"},
        {Combo{{"ctrl"}, "c"}, R"(Combo { mods: ["ctrl"], key: "c" })"},
        {Combo{{"ctrl", "shift"}, "F5"}, R"(Combo { mods: ["ctrl", "shift"], key: "F5" })"},
        {Combo{{}, "\""}, R"(Combo { mods: [], key: "\"" })"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_form(c.cmd), c.expected);
}

TEST(InputCommand, FloatsAlwaysShowFractionOrExponent) {
    struct Case {
        double value;
        const char* expected;
    };
    // The cases sit on both sides of the switch to exponents: 0.0001 and 1e15 are written out,
    // 0.00001 and 1e16 are not.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-3.0, "-3.0"},
        {0.1, "0.1"},
        {0.25, "0.25"},
        {7.5, "7.5"},
        {1234.5678, "1234.5678"},
        {0.0001, "0.0001"},
        {0.00001, "1e-5"},
        {-1.5e-7, "-1.5e-7"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.25e300, "1.25e300"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    // Comparing text keeps -0.0 apart from 0.0 and makes NaN testable, as NaN never equals itself.
    for (const auto& c : cases) EXPECT_EQ(debug_float(c.value), c.expected) << c.value;
}

TEST(InputCommand, ButtonNamesAreWireNames) {
    EXPECT_EQ(button_name(Btn::L), "l");
    EXPECT_EQ(button_name(Btn::M), "m");
    EXPECT_EQ(button_name(Btn::R), "r");
}

} // namespace
} // namespace corvane::input
