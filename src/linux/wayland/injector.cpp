#include "linux/wayland/injector.hpp"

#include "base/logging.hpp"
#include "input/keys.hpp"
#include "linux/input/keysyms.hpp"
#include "linux/wayland/exchange.hpp"
#include "linux/wayland/outputs.hpp"
#include "linux/wayland/pointer_events.hpp"
#include "linux/wayland/virtual_keyboard.hpp"

#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wlr-virtual-pointer-unstable-v1-client-protocol.h>

#include <wayland-client.h>

#include <linux/input-event-codes.h>

#include <fmt/format.h>

#include <chrono>

namespace corvane::input {
namespace {

// The longest the thread waits for the compositor to take or answer one command's events.
constexpr auto compositor_limit = std::chrono::milliseconds(1000);

std::uint32_t button_code(Btn btn) {
    switch (btn) {
    case Btn::L: return BTN_LEFT;
    case Btn::M: return BTN_MIDDLE;
    case Btn::R: return BTN_RIGHT;
    }
    return BTN_LEFT;
}

// Motion from frames is never answered: it is only sent, and its failures show at the next command.
bool answered(const InputCmd& cmd) {
    return !std::holds_alternative<MoveRel>(cmd) && !std::holds_alternative<Scroll>(cmd);
}

} // namespace

struct WaylandInjector::Devices {
    std::unique_ptr<wayland::Connection> connection;
    zwlr_virtual_pointer_manager_v1* pointer_manager = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboard_manager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    std::unique_ptr<wayland::VirtualKeyboard> keyboard;
    std::unique_ptr<wayland::Outputs> outputs;

    ~Devices() {
        keyboard.reset();
        outputs.reset();
        if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
        if (pointer_manager) zwlr_virtual_pointer_manager_v1_destroy(pointer_manager);
        // Version 1 of the keyboard manager has no destructor request: it is only forgotten.
        if (keyboard_manager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyboard_manager));
        if (connection) wl_display_flush(connection->display());
    }

    wl_display* display() const { return connection->display(); }

    Result<void> run(const InputCmd& cmd);
    Result<void> move_absolute(double x, double y);
    void move_relative(std::int32_t dx, std::int32_t dy);
    void scroll(std::int32_t dx, std::int32_t dy);
    void button(Btn btn, bool down);
    Result<void> text(std::string_view text);
    Result<void> combo(const std::vector<std::string>& mods, std::string_view key);
};

namespace {

Result<std::unique_ptr<WaylandInjector::Devices>> set_up(std::unique_ptr<wayland::Connection> connection) {
    if (!connection) {
        auto opened = wayland::Connection::open();
        if (!opened) return opened.error();
        connection = std::move(*opened);
    }
    auto devices = std::make_unique<WaylandInjector::Devices>();
    devices->connection = std::move(connection);
    auto& link = *devices->connection;
    auto* seat = link.seat();
    if (!seat) return Error("the compositor offers no seat");
    devices->pointer_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        link.bind(zwlr_virtual_pointer_manager_v1_interface, 1));
    devices->keyboard_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        link.bind(zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!devices->pointer_manager || !devices->keyboard_manager)
        return Error("the compositor offers no virtual pointer and keyboard");
    devices->pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(devices->pointer_manager, seat);
    devices->keyboard = std::make_unique<wayland::VirtualKeyboard>(
        link.display(), zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(devices->keyboard_manager, seat));
    devices->outputs = std::make_unique<wayland::Outputs>(link);
    // The outputs' descriptions arrive, or the compositor's refusal of the devices.
    if (auto answered = wayland::sync_within(link.display(), compositor_limit); !answered) return answered.error();
    return devices;
}

} // namespace

WaylandInjector::WaylandInjector(std::unique_ptr<wayland::Connection> connection) : unused_(std::move(connection)) {
    // The devices are made at once: programs take a new keyboard only once the compositor has told them of
    // it, and keys sent before that would be lost. A failure is tried again at the first command.
    if (auto made = devices(); !made) log::warn(log::input, "input: " + made.error().to_string());
}

WaylandInjector::~WaylandInjector() = default;

Result<WaylandInjector::Devices*> WaylandInjector::devices() {
    if (!devices_) {
        auto made = set_up(std::move(unused_));
        if (!made) return made.error().context("setting up the virtual pointer and keyboard");
        devices_ = std::move(*made);
    }
    return devices_.get();
}

Result<void> WaylandInjector::exec(const InputCmd& cmd) {
    auto current = devices();
    if (!current) return current.error();
    auto done = (*current)->run(cmd);
    if (wayland::broken((*current)->display())) devices_.reset();
    return done;
}

Result<void> WaylandInjector::Devices::run(const InputCmd& cmd) {
    // What has arrived since the last command: outputs that changed, came or went, or a refusal.
    if (auto arrived = wayland::dispatch_arrived(display()); !arrived) return arrived;
    outputs->follow_globals();
    auto sent = std::visit(
        [this](const auto& c) -> Result<void> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, MoveRel>) return move_relative(c.dx, c.dy), ok();
            else if constexpr (std::is_same_v<T, MoveAbs>) return move_absolute(c.x, c.y);
            else if constexpr (std::is_same_v<T, Scroll>) return scroll(c.dx, c.dy), ok();
            else if constexpr (std::is_same_v<T, Click>) return button(c.btn, true), button(c.btn, false), ok();
            else if constexpr (std::is_same_v<T, Button>) return button(c.btn, c.dir == Dir::Down), ok();
            else if constexpr (std::is_same_v<T, Text>) return text(c.text);
            else return combo(c.mods, c.key);
        },
        cmd);
    if (!sent) return sent;
    // A command that is answered waits until the compositor has handled it, so a refusal is its own.
    return answered(cmd) ? wayland::sync_within(display(), compositor_limit)
                         : wayland::flush_within(display(), compositor_limit);
}

Result<void> WaylandInjector::Devices::move_absolute(double x, double y) {
    auto layout = outputs->layout();
    if (!layout) return layout.error();
    auto motion = wayland::absolute_motion(*layout, x, y);
    zwlr_virtual_pointer_v1_motion_absolute(pointer, wayland::event_time(), motion.x, motion.y, motion.x_extent,
                                            motion.y_extent);
    zwlr_virtual_pointer_v1_frame(pointer);
    return ok();
}

void WaylandInjector::Devices::move_relative(std::int32_t dx, std::int32_t dy) {
    // The compositor adds the steps up and stops the pointer at the edges of the desktop.
    zwlr_virtual_pointer_v1_motion(pointer, wayland::event_time(), wl_fixed_from_int(wayland::relative_step(dx)),
                                   wl_fixed_from_int(wayland::relative_step(dy)));
    zwlr_virtual_pointer_v1_frame(pointer);
}

void WaylandInjector::Devices::scroll(std::int32_t dx, std::int32_t dy) {
    auto turns = wayland::wheel_turns(dx, dy);
    if (turns.empty()) return;
    // One frame, as one mouse's wheels turning together.
    zwlr_virtual_pointer_v1_axis_source(pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    auto time = wayland::event_time();
    for (const auto& turn : turns)
        zwlr_virtual_pointer_v1_axis_discrete(pointer, time, turn.axis, wl_fixed_from_int(turn.distance), turn.notches);
    zwlr_virtual_pointer_v1_frame(pointer);
}

void WaylandInjector::Devices::button(Btn btn, bool down) {
    zwlr_virtual_pointer_v1_button(pointer, wayland::event_time(), button_code(btn),
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer);
}

Result<void> WaylandInjector::Devices::text(std::string_view text) {
    auto keysyms = keys::text_keysyms(text);
    return keyboard->type(keysyms);
}

Result<void> WaylandInjector::Devices::combo(const std::vector<std::string>& mods, std::string_view key) {
    // Every build's records give the names, their checks and the order of the presses.
    auto records = combo_records(mods, key);
    if (!records) return records.error();
    std::vector<wayland::KeyEvent> events;
    for (const auto& record : *records) {
        auto keysym = keys::keysym_of_vk(record.vk);
        if (!keysym) return Error(fmt::format("no key for the virtual key {:#04x}", record.vk));
        events.push_back({*keysym, (record.flags & key_up) == 0});
    }
    return keyboard->press(events);
}

} // namespace corvane::input
