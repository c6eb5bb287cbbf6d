/*
 * Turns pointer, wheel, button and keyboard requests into portable records and injects them with
 * SendInput. Everything that injects goes through send, which converts the records and checks how
 * many the system accepted. Relative and fractional moves are first worked out to a pixel and then
 * share move_to. Nothing is remembered between calls, so a button pressed with button stays down
 * until a release is sent.
 */
#include "win/input/input.hpp"

#include "input/keys.hpp"
#include "win/base/wide.hpp"

namespace corvane::win::input {
namespace {

namespace portable = corvane::input;

// Read anew for each move, so a changed monitor layout counts at once. The origin can be negative:
// a 1920-pixel-wide monitor left of an equal primary one gives x -1920 and width 3840.
portable::VirtualDesk virtual_desk() {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

INPUT to_system(const portable::InputRecord& record) {
    INPUT input{};
    input.type = record.type;
    // ki and mi share storage in a union, so only the one that type selects is filled.
    if (record.type == portable::input_keyboard) {
        input.ki.wVk = record.vk;
        input.ki.wScan = record.scan;
        input.ki.dwFlags = record.flags;
    } else {
        input.mi.dx = record.dx;
        input.mi.dy = record.dy;
        // The cast keeps the bits of a negative amount: -120 travels as 4294967176.
        input.mi.mouseData = static_cast<DWORD>(record.mouse_data);
        input.mi.dwFlags = record.flags;
    }
    return input;
}

} // namespace

Result<void> send(const std::vector<portable::InputRecord>& records) {
    std::vector<INPUT> inputs;
    inputs.reserve(records.size());
    for (const auto& record : records) inputs.push_back(to_system(record));
    UINT accepted = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    return portable::check_accepted(accepted, inputs.size());
}

Result<portable::Pixel> cursor_position() {
    POINT point{};
    if (!GetCursorPos(&point)) return Error(last_error("GetCursorPos"));
    return portable::Pixel{point.x, point.y};
}

Result<void> move_to(std::int32_t x, std::int32_t y) {
    return send({portable::move_record(virtual_desk(), {x, y})});
}

// Sent as an absolute position because Windows applies pointer speed and acceleration to relative
// moves.
Result<void> move_relative(std::int32_t dx, std::int32_t dy) {
    auto position = cursor_position();
    if (!position) return position.error();
    auto target = portable::offset_pixel(*position, dx, dy);
    return move_to(target.x, target.y);
}

Result<void> move_absolute(double x, double y) {
    auto target = portable::fraction_pixel(virtual_desk(), x, y);
    return move_to(target.x, target.y);
}

Result<void> scroll(std::int32_t dx, std::int32_t dy) {
    auto records = portable::scroll_records(dx, dy);
    if (records.empty()) return ok();
    return send(records);
}

Result<void> button(std::string_view name, bool down) {
    auto record = portable::button_record(name, down);
    if (!record) return record.error();
    return send({*record});
}

Result<void> click(std::string_view name) {
    auto pressed = button(name, true);
    // A failed press ends here, so no release is sent without its press.
    if (!pressed) return pressed;
    return button(name, false);
}

Result<void> text(std::string_view text) {
    auto records = portable::text_records(text);
    if (records.empty()) return ok();
    return send(records);
}

Result<std::uint16_t> modifier_vk(std::string_view name) { return portable::modifier_vk(name); }

Result<void> combo(const std::vector<std::string>& mods, std::string_view key) {
    auto records = portable::combo_records(mods, key);
    // An error here returns before any key goes down.
    if (!records) return records.error();
    return send(*records);
}

} // namespace corvane::win::input
