/*
 * Turns pointer, wheel, button and text operations into plain InputRecord values without calling
 * the system, and words errors and traces. Coordinate sums and products are worked out in 64 bits
 * and saturated or clamped back to 32, so extreme inputs don't overflow. Pixels from offset_pixel
 * or fraction_pixel may lie off the desktop, because move_record clamps its target before scaling
 * it. Nothing is kept between calls.
 */
#include "input/records.hpp"

#include "base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::input {
namespace {

constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate(std::int64_t value) { return static_cast<std::int32_t>(std::clamp(value, i32_min, i32_max)); }

// A float to a 32-bit integer towards zero, saturating; not-a-number gives 0.
std::int32_t truncate_saturating(double value) {
    if (std::isnan(value)) return 0;
    // Converting a double outside the target range is undefined, so both limits are tested before
    // the cast. Doubles hold both limits exactly.
    if (value <= static_cast<double>(i32_min)) return static_cast<std::int32_t>(i32_min);
    if (value >= static_cast<double>(i32_max)) return static_cast<std::int32_t>(i32_max);
    return static_cast<std::int32_t>(value);
}

// A reported extent below 2 counts as 1.
std::int64_t extent(std::int32_t reported) { return std::max<std::int64_t>(reported, 1); }

// An extent of at least 1 keeps the upper bound from falling below the origin, which std::clamp
// requires. Origin -1920 with extent 1920 allows -1920 to -1.
std::int64_t clamp_axis(std::int32_t coordinate, std::int32_t origin, std::int32_t reported_extent) {
    return std::clamp<std::int64_t>(coordinate, origin, std::int64_t{origin} + extent(reported_extent) - 1);
}

std::int64_t normalise(std::int32_t coordinate, std::int32_t origin, std::int32_t reported_extent) {
    std::int64_t size = extent(reported_extent);
    // Dividing by size - 1 puts the last pixel exactly on 65535. With origin 0 and width 1920,
    // pixel 960 gives 960 * 65535 / 1919 = 32784. A one-pixel desktop would divide by zero, hence
    // the floor of 1.
    return (clamp_axis(coordinate, origin, reported_extent) - origin) * absolute_range / std::max<std::int64_t>(size - 1, 1);
}

std::int32_t fraction_offset(std::int32_t reported_extent, double fraction) {
    // std::clamp keeps NaN as it is; the truncation turns it into 0.
    double clamped = std::isnan(fraction) ? fraction : std::clamp(fraction, 0.0, 1.0);
    return truncate_saturating(static_cast<double>(extent(reported_extent)) * clamped);
}

void append_unit(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // Characters above U+FFFF need a surrogate pair, ten bits in each half: U+1F600 leaves
        // 0xF600, which gives 0xD83D and 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

} // namespace

std::string describe(const InputRecord& r) {
    if (r.type == input_keyboard) return fmt::format("key{{vk={:#04x} scan={:#06x} flags={:#x}}}", r.vk, r.scan, r.flags);
    return fmt::format("mouse{{dx={} dy={} data={} flags={:#x}}}", r.dx, r.dy, r.mouse_data, r.flags);
}

InputRecord move_record(const VirtualDesk& desk, Pixel target) {
    auto nx = normalise(target.x, desk.left, desk.width);
    auto ny = normalise(target.y, desk.top, desk.height);
    return InputRecord::mouse(static_cast<std::int32_t>(nx), static_cast<std::int32_t>(ny), 0,
                              mouse_move | mouse_virtual_desk | mouse_absolute);
}

Pixel clamp_onto(const VirtualDesk& desk, Pixel target) {
    return {saturate(clamp_axis(target.x, desk.left, desk.width)), saturate(clamp_axis(target.y, desk.top, desk.height))};
}

// With left -1920 and width 3840, x = 0.25 gives offset 960 and so pixel -960.
Pixel fraction_pixel(const VirtualDesk& desk, double x, double y) {
    return {saturate(std::int64_t{desk.left} + fraction_offset(desk.width, x)),
            saturate(std::int64_t{desk.top} + fraction_offset(desk.height, y))};
}

Pixel offset_pixel(Pixel from, std::int32_t dx, std::int32_t dy) {
    return {saturate(std::int64_t{from.x} + dx), saturate(std::int64_t{from.y} + dy)};
}

std::vector<InputRecord> scroll_records(std::int32_t dx, std::int32_t dy) {
    std::vector<InputRecord> records;
    // Windows counts a positive wheel amount as scrolling up, so dy is negated: 3 becomes -360.
    // Widening comes first because the lowest 32-bit value has no 32-bit negation.
    if (dy != 0) records.push_back(InputRecord::mouse(0, 0, saturate(-std::int64_t{dy} * wheel_notch), mouse_wheel));
    if (dx != 0) records.push_back(InputRecord::mouse(0, 0, saturate(std::int64_t{dx} * wheel_notch), mouse_hwheel));
    return records;
}

Result<InputRecord> button_record(std::string_view name, bool down) {
    std::uint32_t flag = 0;
    if (name == "l") flag = down ? mouse_left_down : mouse_left_up;
    else if (name == "r") flag = down ? mouse_right_down : mouse_right_up;
    else if (name == "m") flag = down ? mouse_middle_down : mouse_middle_up;
    else return Error("unknown button: " + quote_text(name));
    return InputRecord::mouse(0, 0, 0, flag);
}

std::u16string utf16_units(std::string_view text) {
    std::u16string out;
    // The byte count is enough for valid UTF-8: up to three bytes make one unit, four bytes make
    // two.
    out.reserve(text.size());
    for (char32_t c : utf8_scalars(text)) append_unit(out, c);
    return out;
}

std::vector<InputRecord> text_records(std::string_view text) {
    std::vector<InputRecord> records;
    for (char16_t unit : utf16_units(text)) {
        // With key_unicode the scan field carries the UTF-16 unit and vk must be 0. A surrogate
        // pair therefore takes four records, high half first.
        records.push_back(InputRecord::key(0, unit, key_unicode));
        records.push_back(InputRecord::key(0, unit, key_unicode | key_up));
    }
    return records;
}

Result<void> check_accepted(std::uint32_t accepted, std::size_t total) {
    // An empty batch passes, as 0 equals 0.
    if (accepted == total) return ok();
    return Error(fmt::format("SendInput accepted {} of {} events", accepted, total));
}

} // namespace corvane::input
