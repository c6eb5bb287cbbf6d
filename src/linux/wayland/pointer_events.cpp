#include "linux/wayland/pointer_events.hpp"

#include <algorithm>

namespace corvane::wayland {
namespace {

// The largest magnitude of a 24.8 fixed-point number, in whole units, with room to spare.
constexpr std::int32_t fixed_limit = 1 << 22;

std::uint32_t extent(std::int32_t reported) { return static_cast<std::uint32_t>(std::max(reported, 1)); }

WheelTurn turn(std::uint32_t axis, std::int32_t notches) {
    notches = std::clamp(notches, -fixed_limit / notch_distance, fixed_limit / notch_distance);
    return {axis, notches, notches * notch_distance};
}

} // namespace

AbsoluteMotion absolute_motion(const input::VirtualDesk& layout, double x, double y) {
    auto pixel = input::clamp_onto(layout, input::fraction_pixel(layout, x, y));
    return {static_cast<std::uint32_t>(std::int64_t{pixel.x} - layout.left),
            static_cast<std::uint32_t>(std::int64_t{pixel.y} - layout.top), extent(layout.width),
            extent(layout.height)};
}

std::int32_t relative_step(std::int32_t pixels) { return std::clamp(pixels, -fixed_limit, fixed_limit); }

std::vector<WheelTurn> wheel_turns(std::int32_t dx, std::int32_t dy) {
    std::vector<WheelTurn> turns;
    if (dy != 0) turns.push_back(turn(vertical_axis, dy));
    if (dx != 0) turns.push_back(turn(horizontal_axis, dx));
    return turns;
}

} // namespace corvane::wayland
