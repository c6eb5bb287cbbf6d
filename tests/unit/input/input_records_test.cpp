/*
 * Checks the pure functions that turn pointer, scroll, button and text requests into InputRecord
 * values, by comparing whole records or pixels for equality, so no input is injected. A fractional
 * position goes through fraction_pixel to a Pixel and then through move_record, which clamps it to
 * the VirtualDesk and scales it to 0..65535; clamp_onto must agree with that clamping. Most tests
 * walk a table of cases whose edge rows use the limits of a 32-bit integer, where plain arithmetic
 * would overflow.
 */
#include "input/records.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::input {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads sit in the namespace of
// their types and outside the unnamed one below.
void PrintTo(const InputRecord& r, std::ostream* os) { *os << describe(r); }
void PrintTo(const Pixel& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

constexpr VirtualDesk full_hd{0, 0, 1920, 1080};
// The origin is negative here, so a conversion has to subtract it first: pixel x = 0 is 1920
// columns from the left edge.
constexpr VirtualDesk two_monitors{-1920, 0, 3840, 1080};
constexpr std::uint32_t absolute_move = 0xC001;
constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t i32_min = std::numeric_limits<std::int32_t>::min();

// The offset from the desktop's origin is scaled by 65535 / (size - 1) and truncated, so the last
// pixel, not the one after it, gives 65535. For x = 960 on 1920 columns that is 960 * 65535 / 1919
// = 32784.57, hence 32784. A size of 1 or less would make the divisor zero or negative, which is
// why those desktops have rows of their own.
TEST(InputRecords, MoveNormalisesClampedPixelOntoFullRange) {
    struct Case {
        VirtualDesk desk;
        Pixel target;
        std::int32_t nx, ny;
    };
    const Case cases[] = {
        {full_hd, {1919, 1079}, 65535, 65535},
        {full_hd, {960, 540}, 32784, 32797},
        {full_hd, {-50, 5000}, 0, 65535},
        {full_hd, {0, 0}, 0, 0},
        {full_hd, {i32_max, i32_min}, 65535, 0},
        {two_monitors, {-1920, 0}, 0, 0},
        {two_monitors, {1919, 1079}, 65535, 65535},
        {two_monitors, {0, 540}, 32776, 32797},
        // A desktop reported as one pixel (or nothing) puts everything at 0.
        {{0, 0, 1, 0}, {500, 500}, 0, 0},
        {{0, 0, -5, 1}, {-500, 7}, 0, 0},
        {{100, 200, 2, 2}, {101, 201}, 65535, 65535},
    };
    for (const auto& c : cases)
        EXPECT_EQ(move_record(c.desk, c.target), InputRecord::mouse(c.nx, c.ny, 0, absolute_move))
            << c.target.x << "," << c.target.y;
}

// The fraction is clamped to 0..1, with NaN counting as 0, then multiplied by the full size and
// truncated: 0.99999 * 1920 = 1919.98 gives 1919. The origin is added last and saturates, so a
// desktop starting at i32_max stays at i32_max for x = 1.0.
TEST(InputRecords, FractionPicksTruncatedClampedPixel) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        VirtualDesk desk;
        double x, y;
        Pixel expected;
    };
    const Case cases[] = {
        {full_hd, 0.5, 0.5, {960, 540}},
        {full_hd, 1.0, 1.0, {1920, 1080}}, // one past the end; the move clamps it
        {full_hd, -3.0, 7.5, {0, 1080}},
        {full_hd, 0.99999, 0.00099, {1919, 1}},
        {full_hd, nan, -nan, {0, 0}},
        {full_hd, inf, -inf, {1920, 0}},
        {two_monitors, 0.0, 0.25, {-1920, 270}},
        {two_monitors, 1.0, 0.0, {1920, 0}},
        {{i32_max, i32_min, 10, 10}, 1.0, 0.0, {i32_max, i32_min}},
    };
    for (const auto& c : cases) EXPECT_EQ(fraction_pixel(c.desk, c.x, c.y), c.expected) << c.x << "," << c.y;

    // The last column and row, whatever lies beyond them.
    EXPECT_EQ(move_record(two_monitors, fraction_pixel(two_monitors, 1.0, 0.0)).dx, 65535);
    // The fractions clamp to 0 and 1, giving pixel (0, 1080); the move then clamps y to 1079,
    // which scales to 65535.
    EXPECT_EQ(move_record(full_hd, fraction_pixel(full_hd, -3.0, 7.5)),
              InputRecord::mouse(0, 65535, 0, absolute_move));
}

// The far edge is origin + size - 1, so 1920 on a 1920-column desktop becomes 1919. A size of 1 or
// less leaves just the origin pixel.
TEST(InputRecords, ClampPutsTargetOnNearestDesktopPixel) {
    struct Case {
        VirtualDesk desk;
        Pixel target, expected;
    };
    const Case cases[] = {
        {full_hd, {960, 540}, {960, 540}},
        {full_hd, {1920, 1080}, {1919, 1079}},
        {full_hd, {-50, 5000}, {0, 1079}},
        {full_hd, {i32_max, i32_min}, {1919, 0}},
        {two_monitors, {-5000, 5}, {-1920, 5}},
        {two_monitors, {1920, -1}, {1919, 0}},
        {{0, 0, 1, 0}, {500, 500}, {0, 0}},
        {{0, 0, -5, 1}, {-500, 7}, {0, 0}},
        // A desktop whose far edge lies past the 32-bit range.
        {{i32_max, i32_min, 10, 10}, {0, 0}, {i32_max, i32_min + 9}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clamp_onto(c.desk, c.target), c.expected) << c.target.x << "," << c.target.y;
        // The pixel an absolute move lands on.
        EXPECT_EQ(move_record(c.desk, clamp_onto(c.desk, c.target)), move_record(c.desk, c.target));
    }
}

// Both sums stop at the 32-bit limits instead of wrapping round: i32_max - 1 plus 10 gives
// i32_max.
TEST(InputRecords, RelativeTargetSaturates) {
    EXPECT_EQ(offset_pixel({100, 200}, -150, 30), (Pixel{-50, 230}));
    EXPECT_EQ(offset_pixel({i32_max - 1, i32_min + 1}, 10, -10), (Pixel{i32_max, i32_min}));
}

// One step is 120 units. The vertical sign is flipped and the horizontal one kept, so (2, -1)
// gives +120 on mouse_wheel and then +240 on mouse_hwheel. A zero axis sends no record. Negating
// i32_min or multiplying i32_max by 120 does not fit in 32 bits, so both saturate at i32_max.
TEST(InputRecords, ScrollSendsVerticalBeforeHorizontal) {
    struct Case {
        std::int32_t dx, dy;
        std::vector<InputRecord> expected;
    };
    const Case cases[] = {
        {0, 1, {InputRecord::mouse(0, 0, -120, mouse_wheel)}},
        {2, -1, {InputRecord::mouse(0, 0, 120, mouse_wheel), InputRecord::mouse(0, 0, 240, mouse_hwheel)}},
        {-3, 0, {InputRecord::mouse(0, 0, -360, mouse_hwheel)}},
        {0, 0, {}},
        {i32_max, i32_min, {InputRecord::mouse(0, 0, i32_max, mouse_wheel), InputRecord::mouse(0, 0, i32_max, mouse_hwheel)}},
    };
    for (const auto& c : cases) EXPECT_EQ(scroll_records(c.dx, c.dy), c.expected) << c.dx << "," << c.dy;
}

TEST(InputRecords, ButtonFlagsByNameAndDirection) {
    struct Case {
        const char* name;
        std::uint32_t down, up;
    };
    const Case cases[] = {{"l", 0x0002, 0x0004}, {"r", 0x0008, 0x0010}, {"m", 0x0020, 0x0040}};
    for (const auto& c : cases) {
        EXPECT_EQ(button_record(c.name, true).value(), InputRecord::mouse(0, 0, 0, c.down));
        EXPECT_EQ(button_record(c.name, false).value(), InputRecord::mouse(0, 0, 0, c.up));
    }
    struct Bad {
        std::string name;
        const char* message;
    };
    // Names are case-sensitive, and the message quotes the name with newlines and quotation marks
    // escaped, so it stays on one line.
    const Bad bad[] = {
        {"x", R"(unknown button: "x")"},
        {"L", R"(unknown button: "L")"},
        {"", R"(unknown button: "")"},
        {"l\n\"", R"(unknown button: "l\n\"")"},
    };
    for (const auto& b : bad) EXPECT_EQ(button_record(b.name, true).error().to_string(), b.message);
}

TEST(InputRecords, TextSendsPressAndReleasePerUtf16Unit) {
    // "aé😀": one unit, one unit, a surrogate pair.
    auto records = text_records("a\xC3\xA9\xF0\x9F\x98\x80");
    const std::uint16_t units[] = {u'a', 0x00E9, 0xD83D, 0xDE00};
    // Four units with two records each; the assertion stops the test before the loop could index
    // past a shorter result.
    ASSERT_EQ(records.size(), 8u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(records[2 * i], InputRecord::key(0, units[i], key_unicode));
        EXPECT_EQ(records[2 * i + 1], InputRecord::key(0, units[i], key_unicode | key_up));
    }
    EXPECT_TRUE(text_records("").empty());
    // Control characters are ordinary units.
    EXPECT_EQ(text_records("\n\t")[2], InputRecord::key(0, u'\t', key_unicode));
}

TEST(InputRecords, Utf16ReplacesInvalidUtf8) {
    struct Case {
        std::string text;
        std::u16string expected;
    };
    // A truncated sequence becomes a single U+FFFD and decoding resumes at the byte that broke it,
    // so the "z" survives. Overlong, surrogate and too large encodings give one U+FFFD per byte.
    // The literal "a\xFF" "b" is split because a hex escape would otherwise swallow the "b".
    const Case cases[] = {
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},             // overlong: two stray bytes
        {"\xE2\x82", u"\uFFFD"},                    // cut short at the end
        {"\xE2\x82z", u"\uFFFDz"},                   // cut short before an ASCII letter
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},   // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {std::string("x\0y", 3), std::u16string(u"x\0y", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(utf16_units(c.text), c.expected);
}

TEST(InputRecords, PartialBatchIsAnError) {
    EXPECT_TRUE(check_accepted(6, 6));
    EXPECT_EQ(check_accepted(2, 6).error().to_string(), "SendInput accepted 2 of 6 events");
    EXPECT_EQ(check_accepted(0, 1).error().to_string(), "SendInput accepted 0 of 1 events");
}

} // namespace
} // namespace corvane::input
