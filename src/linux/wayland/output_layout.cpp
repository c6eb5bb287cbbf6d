#include "linux/wayland/output_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace corvane::wayland {
namespace {

// wl_output's transforms that turn the output by a quarter (90 and 270 degrees, flipped or not).
bool turned(std::int32_t transform) { return transform % 2 == 1; }

std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
}

} // namespace

std::optional<input::VirtualDesk> logical_box(const OutputState& output) {
    if (output.logical_position && output.logical_size) {
        if (output.logical_size->x <= 0 || output.logical_size->y <= 0) return std::nullopt;
        return input::VirtualDesk{output.logical_position->x, output.logical_position->y, output.logical_size->x,
                                  output.logical_size->y};
    }
    std::int32_t width = turned(output.transform) ? output.mode_height : output.mode_width;
    std::int32_t height = turned(output.transform) ? output.mode_width : output.mode_height;
    std::int32_t scale = std::max(output.scale, 1);
    if (width / scale <= 0 || height / scale <= 0) return std::nullopt;
    return input::VirtualDesk{output.x, output.y, width / scale, height / scale};
}

std::optional<input::VirtualDesk> layout_box(std::span<const OutputState> outputs) {
    std::optional<std::int64_t> left, top, right, bottom;
    for (const auto& output : outputs) {
        auto box = logical_box(output);
        if (!box) continue;
        left = std::min<std::int64_t>(left.value_or(box->left), box->left);
        top = std::min<std::int64_t>(top.value_or(box->top), box->top);
        right = std::max<std::int64_t>(right.value_or(std::int64_t{box->left} + box->width),
                                       std::int64_t{box->left} + box->width);
        bottom = std::max<std::int64_t>(bottom.value_or(std::int64_t{box->top} + box->height),
                                        std::int64_t{box->top} + box->height);
    }
    if (!left) return std::nullopt;
    return input::VirtualDesk{saturate(*left), saturate(*top), saturate(*right - *left), saturate(*bottom - *top)};
}

} // namespace corvane::wayland
