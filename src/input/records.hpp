// Windows input records computed portably: what each pointer, wheel, button and text operation
// hands to the system, so the arithmetic is tested on every platform.
#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::input {

// Record types and flag values of the Windows input API.
inline constexpr std::uint32_t input_mouse = 0;
inline constexpr std::uint32_t input_keyboard = 1;

inline constexpr std::uint32_t mouse_move = 0x0001;
inline constexpr std::uint32_t mouse_left_down = 0x0002;
inline constexpr std::uint32_t mouse_left_up = 0x0004;
inline constexpr std::uint32_t mouse_right_down = 0x0008;
inline constexpr std::uint32_t mouse_right_up = 0x0010;
inline constexpr std::uint32_t mouse_middle_down = 0x0020;
inline constexpr std::uint32_t mouse_middle_up = 0x0040;
inline constexpr std::uint32_t mouse_wheel = 0x0800;
inline constexpr std::uint32_t mouse_hwheel = 0x1000;
inline constexpr std::uint32_t mouse_virtual_desk = 0x4000;
inline constexpr std::uint32_t mouse_absolute = 0x8000;
inline constexpr std::uint32_t key_up = 0x0002;
inline constexpr std::uint32_t key_unicode = 0x0004;

/// Wheel amount of one notch.
inline constexpr std::int32_t wheel_notch = 120;
/// Largest normalised coordinate of an absolute move.
inline constexpr std::int64_t absolute_range = 65535;

/// One input event: a mouse record uses dx, dy, mouse_data and flags; a keyboard record vk,
/// scan and flags. Time and extra information are always 0.
struct InputRecord {
    std::uint32_t type = input_mouse;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t mouse_data = 0;
    std::uint32_t flags = 0;
    std::uint16_t vk = 0;
    std::uint16_t scan = 0;

    static InputRecord mouse(std::int32_t dx, std::int32_t dy, std::int32_t data, std::uint32_t flags) {
        return {input_mouse, dx, dy, data, flags, 0, 0};
    }
    static InputRecord key(std::uint16_t vk, std::uint16_t scan, std::uint32_t flags) {
        return {input_keyboard, 0, 0, 0, flags, vk, scan};
    }
    bool operator==(const InputRecord&) const = default;
};

/// Readable form for test failures and traces.
std::string describe(const InputRecord& record);

/// The virtual desktop (all monitors) as the system reports it, in pixels.
struct VirtualDesk {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct Pixel {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Pixel&) const = default;
};

/// The absolute move that puts the pointer on the pixel, clamped onto the desktop: the first
/// column or row maps to 0, the last to 65535.
InputRecord move_record(const VirtualDesk& desk, Pixel target);

/// The pixel of the desktop nearest to the target: where `move_record` puts the pointer.
Pixel clamp_onto(const VirtualDesk& desk, Pixel target);

/// The pixel at the fractions of the desktop (clamped to 0..1; not-a-number counts as 0).
/// A fraction of 1.0 gives the pixel just past the last one, which `move_record` clamps.
Pixel fraction_pixel(const VirtualDesk& desk, double x, double y);

/// `from` moved by (dx, dy), saturating at the 32-bit limits.
Pixel offset_pixel(Pixel from, std::int32_t dx, std::int32_t dy);

/// Wheel records: vertical first (positive dy scrolls down), then horizontal; none for (0, 0).
std::vector<InputRecord> scroll_records(std::int32_t dx, std::int32_t dy);

/// The press or release of the button named "l", "m" or "r".
Result<InputRecord> button_record(std::string_view name, bool down);

/// A press and a release per UTF-16 unit of the text; invalid UTF-8 becomes U+FFFD.
std::vector<InputRecord> text_records(std::string_view text);

/// The text as UTF-16 units; invalid UTF-8 sequences become U+FFFD.
std::u16string utf16_units(std::string_view text);

/// Fails unless the system took every event of a batch.
Result<void> check_accepted(std::uint32_t accepted, std::size_t total);

} // namespace corvane::input
