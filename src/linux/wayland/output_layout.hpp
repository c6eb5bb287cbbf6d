// The desktop of a Wayland session as pointer positions span it: every output's box in the layout
// (logical pixels, as the compositor places the pointer), and the box around them all. Pure.
#pragma once

#include "input/records.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace corvane::wayland {

/// What the compositor says of one output: its wl_output events and, where offered, xdg-output's.
struct OutputState {
    // wl_output: the position in the layout, the transform, the current mode (device pixels) and the scale.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t transform = 0;
    std::int32_t mode_width = 0;
    std::int32_t mode_height = 0;
    std::int32_t scale = 1;
    // xdg-output: the position and size in the layout, which account for fractional scales too.
    std::optional<input::Pixel> logical_position;
    std::optional<input::Pixel> logical_size;
};

/// The output's box in the layout: xdg-output's where it has told both, otherwise wl_output's
/// position with the mode turned by the transform and divided by the scale; nothing while its size is
/// unknown (no mode yet, or a size of 0).
std::optional<input::VirtualDesk> logical_box(const OutputState& output);

/// The box around every output that has one (the pointer's absolute positions span it, gaps
/// between the outputs included); nothing without any.
std::optional<input::VirtualDesk> layout_box(std::span<const OutputState> outputs);

} // namespace corvane::wayland
