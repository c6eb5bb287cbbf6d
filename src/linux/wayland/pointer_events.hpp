// The virtual pointer's events for the pointer commands, computed portably: where an absolute move
// lands (the pixel arithmetic of every build, then offsets in the layout's extents), relative steps
// the protocol's numbers can carry, and wheel turns by whole notches. Pure.
#pragma once

#include "input/records.hpp"

#include <cstdint>
#include <vector>

namespace corvane::wayland {

/// The arguments of `motion_absolute`: the position as offsets in the layout's box, and its extents.
struct AbsoluteMotion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t x_extent = 1;
    std::uint32_t y_extent = 1;
    bool operator==(const AbsoluteMotion&) const = default;
};

/// The move to the fractions (0..1) of the layout's box: the pixel `fraction_pixel` gives, clamped onto
/// the box as on every build, so 1.0 is the last pixel.
AbsoluteMotion absolute_motion(const input::VirtualDesk& layout, double x, double y);

/// A relative step in pixels, limited to what a 24.8 fixed-point number carries (2^22 pixels each
/// way, beyond the edge of any desktop, where the compositor stops the pointer).
std::int32_t relative_step(std::int32_t pixels);

/// The wl_pointer axes.
inline constexpr std::uint32_t vertical_axis = 0;
inline constexpr std::uint32_t horizontal_axis = 1;
/// The scroll distance of one wheel notch, as mice report it.
inline constexpr std::int32_t notch_distance = 15;

/// One wheel's turn: its axis, the notches (positive: down or right) and their distance.
struct WheelTurn {
    std::uint32_t axis = vertical_axis;
    std::int32_t notches = 0;
    std::int32_t distance = 0;
    bool operator==(const WheelTurn&) const = default;
};

/// The turns of `scroll`: vertical first (positive dy scrolls down), then horizontal (positive dx
/// right); none for (0, 0). Notches beyond what the distance's number carries are left out.
std::vector<WheelTurn> wheel_turns(std::int32_t dx, std::int32_t dy);

} // namespace corvane::wayland
