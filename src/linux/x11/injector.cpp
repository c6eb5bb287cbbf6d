#include "linux/x11/injector.hpp"

#include "input/keys.hpp"
#include "input/records.hpp"
#include "linux/x11/keyboard.hpp"
#include "linux/input/keysyms.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fmt/format.h>

#include <cstdlib>

namespace corvane::input {
namespace {

// The core protocol's wheel buttons: up, down, left, right.
constexpr unsigned wheel_up = 4, wheel_down = 5, wheel_left = 6, wheel_right = 7;

unsigned button_number(Btn btn) {
    switch (btn) {
    case Btn::L: return 1;
    case Btn::M: return 2;
    case Btn::R: return 3;
    }
    // Reached only by a value outside the three cases, which then counts as the left button.
    return 1;
}

// The root window's size: every monitor of the screen, as the Windows build's virtual desktop.
Result<VirtualDesk> screen_desk(Display* display) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, DefaultRootWindow(display), &root, &x, &y, &width, &height, &border, &depth))
        return Error("the screen size could not be read");
    return VirtualDesk{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

Result<Pixel> pointer_position(Display* display) {
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned mask = 0;
    // XQueryPointer gives False when the pointer is on another screen than the window asked about,
    // and a position there would not fit this root window.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &window_x, &window_y,
                       &mask))
        return Error("the pointer is on another screen");
    return Pixel{root_x, root_y};
}

// Only queues the events, so the caller has to sync. A count of zero sends nothing.
void press_and_release(Display* display, unsigned button, std::int64_t times) {
    for (std::int64_t i = 0; i < times; ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
}

} // namespace

Result<void> X11Injector::exec(const InputCmd& cmd) {
    return std::visit(
        [this](const auto& c) -> Result<void> {
            using T = std::decay_t<decltype(c)>;
            // The last branch takes every type not named before it, so a new command without mods
            // and key fails to compile here.
            if constexpr (std::is_same_v<T, MoveRel>) return move_relative(c.dx, c.dy);
            else if constexpr (std::is_same_v<T, MoveAbs>) return move_absolute(c.x, c.y);
            else if constexpr (std::is_same_v<T, Scroll>) return scroll(c.dx, c.dy);
            else if constexpr (std::is_same_v<T, Click>) return click(c.btn);
            else if constexpr (std::is_same_v<T, Button>) return button(c.btn, c.dir == Dir::Down);
            else if constexpr (std::is_same_v<T, Text>) return text(c.text);
            else return combo(c.mods, c.key);
        },
        cmd);
}

// The screen size is read again for each move, so a change of resolution counts from the next move
// on.
Result<void> X11Injector::move_to(Pixel target) {
    auto desk = screen_desk(display_.get());
    if (!desk) return desk.error();
    auto pixel = clamp_onto(*desk, target);
    XTestFakeMotionEvent(display_.get(), DefaultScreen(display_.get()), pixel.x, pixel.y, CurrentTime);
    XSync(display_.get(), False);
    return ok();
}

// Starts from where the server has the pointer now. Moves in a row add up because move_to syncs
// before it returns.
Result<void> X11Injector::move_relative(std::int32_t dx, std::int32_t dy) {
    auto position = pointer_position(display_.get());
    if (!position) return position.error();
    return move_to(offset_pixel(*position, dx, dy));
}

Result<void> X11Injector::move_absolute(double x, double y) {
    auto desk = screen_desk(display_.get());
    if (!desk) return desk.error();
    return move_to(fraction_pixel(*desk, x, y));
}

Result<void> X11Injector::scroll(std::int32_t dx, std::int32_t dy) {
    // One notch is one press and release of a wheel button.
    if (dy != 0) press_and_release(display_.get(), dy > 0 ? wheel_down : wheel_up, std::abs(std::int64_t{dy}));
    // Widening before abs keeps the lowest 32-bit value from overflowing. A dx of -3 gives three
    // presses and releases of button 6.
    if (dx != 0) press_and_release(display_.get(), dx > 0 ? wheel_right : wheel_left, std::abs(std::int64_t{dx}));
    XSync(display_.get(), False);
    return ok();
}

Result<void> X11Injector::button(Btn btn, bool down) {
    XTestFakeButtonEvent(display_.get(), button_number(btn), down, CurrentTime);
    XSync(display_.get(), False);
    return ok();
}

Result<void> X11Injector::click(Btn btn) {
    auto pressed = button(btn, true);
    if (!pressed) return pressed;
    return button(btn, false);
}

Result<void> X11Injector::text(std::string_view text) {
    auto keysyms = keys::text_keysyms(text);
    if (keysyms.empty()) return ok();
    auto keyboard = x11::Keyboard::load(display_.get());
    if (!keyboard) return keyboard.error();
    for (std::size_t done = 0; done < keysyms.size();) {
        auto batch = keyboard->prepare(std::span(keysyms).subspan(done));
        if (!batch) return batch.error();
        for (std::size_t i = done; i < done + *batch; ++i) keyboard->type(keyboard->key_of(keysyms[i]));
        done += *batch;
    }
    keyboard->finish();
    return ok();
}

Result<void> X11Injector::combo(const std::vector<std::string>& mods, std::string_view key) {
    // The Windows build's records give the names, their checks and the order of the presses.
    auto records = combo_records(mods, key);
    if (!records) return records.error();
    std::vector<std::uint32_t> keysyms;
    for (const auto& record : *records) {
        auto keysym = keys::keysym_of_vk(record.vk);
        if (!keysym) return Error(fmt::format("no X key for the virtual key {:#04x}", record.vk));
        keysyms.push_back(*keysym);
    }
    auto keyboard = x11::Keyboard::load(display_.get());
    if (!keyboard) return keyboard.error();
    // Every key is found before the first is pressed: a combination is sent whole or not at all.
    auto prepared = keyboard->prepare(keysyms);
    if (!prepared) return prepared.error();
    if (*prepared < keysyms.size()) return Error("the keyboard has too few spare keys for the combination");
    for (std::size_t i = 0; i < keysyms.size(); ++i)
        keyboard->send(keyboard->key_of(keysyms[i]).keycode, ((*records)[i].flags & key_up) == 0);
    keyboard->finish();
    return ok();
}

} // namespace corvane::input
