#include "linux/wayland/output_layout.hpp"
#include "linux/wayland/pointer_events.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace corvane::wayland {
namespace {

using input::Pixel;
using input::VirtualDesk;

std::optional<std::array<std::int32_t, 4>> box_of(std::optional<VirtualDesk> desk) {
    if (!desk) return std::nullopt;
    return std::array{desk->left, desk->top, desk->width, desk->height};
}

OutputState mode(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t scale = 1,
                 std::int32_t transform = 0) {
    OutputState output;
    output.x = x;
    output.y = y;
    output.mode_width = width;
    output.mode_height = height;
    output.scale = scale;
    output.transform = transform;
    return output;
}

TEST(WaylandLayout, AnOutputsBoxIsXdgOutputsOrElseItsModeTurnedAndScaled) {
    using Box = std::optional<std::array<std::int32_t, 4>>;
    OutputState fractional = mode(0, 0, 2880, 1800, 2);
    fractional.logical_position = Pixel{100, 0};
    fractional.logical_size = Pixel{1920, 1200};
    OutputState unsized = mode(0, 0, 0, 0);
    OutputState told_nothing_yet = mode(0, 0, 1920, 1080);
    told_nothing_yet.logical_position = Pixel{0, 0};
    const std::pair<OutputState, Box> cases[] = {
        {mode(0, 0, 1920, 1080), Box({0, 0, 1920, 1080})},
        {mode(-1920, 40, 1920, 1080), Box({-1920, 40, 1920, 1080})},
        // Turned a quarter (90, 270, and flipped): the mode's width is the height.
        {mode(0, 0, 1920, 1080, 1, 1), Box({0, 0, 1080, 1920})},
        {mode(0, 0, 1920, 1080, 1, 7), Box({0, 0, 1080, 1920})},
        {mode(0, 0, 1920, 1080, 1, 2), Box({0, 0, 1920, 1080})},
        {mode(0, 0, 3840, 2160, 2), Box({0, 0, 1920, 1080})},
        // xdg-output's place wins, as it knows fractional scales; until it has told both, wl_output's.
        {fractional, Box({100, 0, 1920, 1200})},
        {told_nothing_yet, Box({0, 0, 1920, 1080})},
        {unsized, std::nullopt},
        {mode(0, 0, 1, 1, 2), std::nullopt},
    };
    for (const auto& [output, box] : cases) EXPECT_EQ(box_of(logical_box(output)), box) << output.mode_width;
}

TEST(WaylandLayout, TheLayoutIsTheBoxAroundEveryOutputWithASize) {
    using Box = std::optional<std::array<std::int32_t, 4>>;
    EXPECT_EQ(box_of(layout_box({})), std::nullopt);
    std::vector<OutputState> one = {mode(0, 0, 1920, 1080)};
    EXPECT_EQ(box_of(layout_box(one)), Box({0, 0, 1920, 1080}));
    // Side by side at different heights, with an output that has no size yet.
    std::vector<OutputState> three = {mode(-1920, 200, 1920, 1080), mode(0, 0, 2560, 1440), mode(9000, 9000, 0, 0)};
    EXPECT_EQ(box_of(layout_box(three)), Box({-1920, 0, 4480, 1440}));
    std::vector<OutputState> apart = {mode(0, 0, 800, 600), mode(2000, 1000, 800, 600)};
    EXPECT_EQ(box_of(layout_box(apart)), Box({0, 0, 2800, 1600}));
}

TEST(WaylandPointer, AbsoluteMovesLandOnThePixelsOfEveryBuild) {
    constexpr VirtualDesk full_hd{0, 0, 1920, 1080};
    constexpr VirtualDesk two_monitors{-1920, 0, 3840, 1080};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        VirtualDesk layout;
        double x, y;
        AbsoluteMotion motion;
    };
    const Case cases[] = {
        {full_hd, 0.5, 0.5, {960, 540, 1920, 1080}},
        {full_hd, 0.0, 0.0, {0, 0, 1920, 1080}},
        // 1.0 is the last pixel, never one past it.
        {full_hd, 1.0, 1.0, {1919, 1079, 1920, 1080}},
        {full_hd, -3.0, 7.5, {0, 1079, 1920, 1080}},
        {full_hd, 0.9999, 0.0001, {1919, 0, 1920, 1080}},
        {full_hd, nan, 0.25, {0, 270, 1920, 1080}},
        // Offsets in the layout's box: 0 is its left edge, wherever that lies.
        {two_monitors, 0.0, 0.5, {0, 540, 3840, 1080}},
        {two_monitors, 1.0, 0.5, {3839, 540, 3840, 1080}},
        {two_monitors, 0.5, 0.5, {1920, 540, 3840, 1080}},
        {VirtualDesk{0, 0, 0, 0}, 0.7, 0.7, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(absolute_motion(c.layout, c.x, c.y), c.motion) << c.x << ", " << c.y;
}

TEST(WaylandPointer, WheelsTurnByWholeNotchesVerticalFirst) {
    using T = std::vector<WheelTurn>;
    struct Case {
        std::int32_t dx, dy;
        T turns;
    };
    const std::int32_t most = (1 << 22) / notch_distance;
    const Case cases[] = {
        {0, 0, {}},
        {0, 1, {{vertical_axis, 1, 15}}},
        {0, -3, {{vertical_axis, -3, -45}}},
        {2, -1, {{vertical_axis, -1, -15}, {horizontal_axis, 2, 30}}},
        {-1, 0, {{horizontal_axis, -1, -15}}},
        // Beyond what the distance's fixed-point number carries: as far as it does.
        {0, std::numeric_limits<std::int32_t>::max(), {{vertical_axis, most, most * 15}}},
        {std::numeric_limits<std::int32_t>::min(), 0, {{horizontal_axis, -most, -most * 15}}},
    };
    for (const auto& c : cases) EXPECT_EQ(wheel_turns(c.dx, c.dy), c.turns) << c.dx << ", " << c.dy;
}

TEST(WaylandPointer, RelativeStepsStayWithinTheProtocolsNumbers) {
    EXPECT_EQ(relative_step(10), 10);
    EXPECT_EQ(relative_step(-5000), -5000);
    EXPECT_EQ(relative_step(std::numeric_limits<std::int32_t>::max()), 1 << 22);
    EXPECT_EQ(relative_step(std::numeric_limits<std::int32_t>::min()), -(1 << 22));
}

} // namespace
} // namespace corvane::wayland
