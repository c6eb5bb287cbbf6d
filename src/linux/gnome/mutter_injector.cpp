#include "linux/gnome/mutter_injector.hpp"

#include "input/keys.hpp"
#include "linux/compositor/key_events.hpp"
#include "linux/wayland/exchange.hpp"
#include "linux/input/keysyms.hpp"

#include <linux/input-event-codes.h>

#include <fmt/format.h>

#include <X11/keysym.h>

namespace corvane::input {

std::int32_t evdev_button(Btn btn) {
    switch (btn) {
    case Btn::L: return BTN_LEFT;
    case Btn::M: return BTN_MIDDLE;
    case Btn::R: return BTN_RIGHT;
    }
    return BTN_LEFT;
}

MutterInjector::MutterInjector(gnome::RemoteDesktopSession session, std::unique_ptr<wayland::Connection> wayland)
    : session_(std::move(session)), wayland_(std::move(wayland)),
      outputs_(std::make_unique<wayland::Outputs>(*wayland_)) {
    // The outputs' descriptions arrive before the first command; a late one is taken at the next.
    (void)wayland::sync_within(wayland_->display(), std::chrono::seconds(1));
    // Mutter adds the session's keyboard at its first key: a Shift tap now lets programs see it before
    // the first key that matters, which they would otherwise miss.
    (void)session_.keysym(XK_Shift_L, true);
    (void)session_.keysym(XK_Shift_L, false);
}

Result<void> MutterInjector::exec(const InputCmd& cmd) {
    return std::visit(
        [this](const auto& c) -> Result<void> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, MoveRel>) return session_.motion_relative(c.dx, c.dy);
            else if constexpr (std::is_same_v<T, MoveAbs>) return move_absolute(c.x, c.y);
            else if constexpr (std::is_same_v<T, Scroll>) return scroll(c.dx, c.dy);
            else if constexpr (std::is_same_v<T, Click>) return click(c.btn);
            else if constexpr (std::is_same_v<T, Button>)
                return session_.button(evdev_button(c.btn), c.dir == Dir::Down);
            else if constexpr (std::is_same_v<T, Text>) return text(c.text);
            else return combo(c.mods, c.key);
        },
        cmd);
}

Result<void> MutterInjector::move_absolute(double x, double y) {
    auto desk = outputs_->current_layout();
    if (!desk) return desk.error();
    auto pixel = clamp_onto(*desk, fraction_pixel(*desk, x, y));
    for (const auto& stream : session_.streams())
        if (pixel.x >= stream.x && pixel.x < stream.x + stream.width && pixel.y >= stream.y &&
            pixel.y < stream.y + stream.height)
            return session_.motion_absolute(stream, pixel.x - stream.x, pixel.y - stream.y);
    // Without a stream, from anywhere on the desktop, a move by its width and height leftwards and up ends on the corner.
    if (auto corner = session_.motion_relative(-double(desk->width), -double(desk->height)); !corner) return corner;
    return session_.motion_relative(double(pixel.x) - desk->left, double(pixel.y) - desk->top);
}

Result<void> MutterInjector::scroll(std::int32_t dx, std::int32_t dy) {
    if (dy != 0)
        if (auto v = session_.axis_discrete(gnome::Axis::vertical, dy); !v) return v;
    if (dx != 0) return session_.axis_discrete(gnome::Axis::horizontal, dx);
    return ok();
}

Result<void> MutterInjector::click(Btn btn) {
    auto pressed = session_.button(evdev_button(btn), true);
    if (!pressed) return pressed;
    return session_.button(evdev_button(btn), false);
}

Result<void> MutterInjector::text(std::string_view text) {
    auto keysyms = keys::text_keysyms(text);
    if (keysyms.empty()) return ok();
    // Mutter silently drops a keysym its layout has no key for: the text is checked first, so that a
    // text it cannot type whole is refused in words and nothing of it is typed.
    if (auto keymap = wayland::SeatLayout::of_seat(*wayland_)) {
        if (auto strokes = wayland::strokes_for(*keymap, keysyms); !strokes) return strokes.error();
    }
    return type(keysyms);
}

Result<void> MutterInjector::combo(const std::vector<std::string>& mods, std::string_view key) {
    auto records = combo_records(mods, key);
    if (!records) return records.error();
    // By keysym, Mutter would lift a held Shift to give a key's unshifted symbol (Ctrl+Shift+T would
    // arrive as Ctrl+T): the keys go by their codes in the layout the seat tells.
    auto keymap = wayland::SeatLayout::of_seat(*wayland_);
    if (!keymap) return keymap.error().context("the keys of the combination cannot be found");
    auto events = compositor::combo_events(*keymap, *records);
    if (!events) return events.error();
    for (const auto& [code, down] : *events)
        if (auto sent = session_.keycode(code, down); !sent) return sent;
    return ok();
}

Result<void> MutterInjector::type(const std::vector<std::uint32_t>& keysyms) {
    for (auto keysym : keysyms) {
        if (auto down = session_.keysym(keysym, true); !down) return down;
        if (auto up = session_.keysym(keysym, false); !up) return up;
    }
    return ok();
}

} // namespace corvane::input
