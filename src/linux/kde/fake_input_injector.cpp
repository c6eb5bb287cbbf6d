#include "linux/kde/fake_input_injector.hpp"

#include "input/keys.hpp"
#include "input/records.hpp"
#include "linux/gnome/mutter_injector.hpp"
#include "linux/wayland/exchange.hpp"
#include "linux/input/keysyms.hpp"

// Generated in the build from plasma-wayland-protocols' fake-input.xml.
#include <fake-input-client-protocol.h>

#include <wayland-client.h>

#include <fmt/format.h>

#include <algorithm>

namespace corvane::input {
namespace {

constexpr std::uint32_t pressed = 1, released = 0;
// Version 4 has absolute moves and keys.
constexpr std::uint32_t fake_input_version = 4;

// A Wayland fixed-point number holds whole numbers up to 2^23; a move that far crosses any desktop anyway.
std::int32_t fixed_range(std::int32_t v) { return std::clamp(v, -(1 << 22), 1 << 22); }

} // namespace

Result<std::unique_ptr<FakeInputInjector>> FakeInputInjector::open(std::unique_ptr<wayland::Connection> wayland) {
    const auto* global = wayland->find(org_kde_kwin_fake_input_interface.name);
    if (!global) return Error("KWin does not offer its fake input to this program");
    if (global->version < fake_input_version)
        return Error(fmt::format("KWin's fake input is version {}; keys need version {}", global->version,
                                 fake_input_version));
    auto* fake = static_cast<org_kde_kwin_fake_input*>(wayland->bind(org_kde_kwin_fake_input_interface,
                                                                      fake_input_version));
    org_kde_kwin_fake_input_authenticate(fake, "Corvane", "Mouse and keyboard input from a paired phone");
    if (auto done = wayland->roundtrip(); !done) {
        org_kde_kwin_fake_input_destroy(fake);
        return done.error().context("introducing this program to KWin's fake input");
    }
    return std::unique_ptr<FakeInputInjector>(new FakeInputInjector(std::move(wayland), fake));
}

FakeInputInjector::FakeInputInjector(std::unique_ptr<wayland::Connection> wayland, org_kde_kwin_fake_input* fake)
    : wayland_(std::move(wayland)), fake_(fake), outputs_(std::make_unique<wayland::Outputs>(*wayland_)) {
    // The outputs' descriptions arrive before the first command; a late one is taken at the next.
    (void)wayland::sync_within(wayland_->display(), std::chrono::seconds(1));
}

FakeInputInjector::~FakeInputInjector() {
    if (fake_) org_kde_kwin_fake_input_destroy(fake_);
}

Result<void> FakeInputInjector::exec(const InputCmd& cmd) {
    auto done = std::visit(
        [this](const auto& c) -> Result<void> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, MoveRel>) {
                org_kde_kwin_fake_input_pointer_motion(fake_, wl_fixed_from_int(fixed_range(c.dx)),
                                                       wl_fixed_from_int(fixed_range(c.dy)));
                return ok();
            } else if constexpr (std::is_same_v<T, MoveAbs>) return move_absolute(c.x, c.y);
            else if constexpr (std::is_same_v<T, Scroll>) return scroll(c.dx, c.dy);
            else if constexpr (std::is_same_v<T, Click>) return click(c.btn);
            else if constexpr (std::is_same_v<T, Button>) return button(c.btn, c.dir == Dir::Down);
            else if constexpr (std::is_same_v<T, Text>) return text(c.text);
            else return combo(c.mods, c.key);
        },
        cmd);
    if (!done) return done;
    return wayland_->flush();
}

Result<void> FakeInputInjector::move_absolute(double x, double y) {
    auto desk = outputs_->current_layout();
    if (!desk) return desk.error();
    auto pixel = clamp_onto(*desk, fraction_pixel(*desk, x, y));
    org_kde_kwin_fake_input_pointer_motion_absolute(fake_, wl_fixed_from_int(pixel.x), wl_fixed_from_int(pixel.y));
    return ok();
}

Result<void> FakeInputInjector::scroll(std::int32_t dx, std::int32_t dy) {
    // Positive is down and right, as on a wl_pointer.
    if (dy != 0)
        org_kde_kwin_fake_input_axis(fake_, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                     wl_fixed_from_double(dy * kwin_wheel_notch));
    if (dx != 0)
        org_kde_kwin_fake_input_axis(fake_, WL_POINTER_AXIS_HORIZONTAL_SCROLL,
                                     wl_fixed_from_double(dx * kwin_wheel_notch));
    return ok();
}

Result<void> FakeInputInjector::button(Btn btn, bool down) {
    org_kde_kwin_fake_input_button(fake_, static_cast<std::uint32_t>(evdev_button(btn)), down ? pressed : released);
    return ok();
}

Result<void> FakeInputInjector::click(Btn btn) {
    (void)button(btn, true);
    return button(btn, false);
}

Result<void> FakeInputInjector::text(std::string_view text) {
    auto keysyms = keys::text_keysyms(text);
    if (keysyms.empty()) return ok();
    auto keymap = wayland::SeatLayout::of_seat(*wayland_);
    if (!keymap) return keymap.error();
    auto strokes = wayland::strokes_for(*keymap, keysyms);
    if (!strokes) return strokes.error();
    return keys(compositor::stroke_events(*strokes));
}

Result<void> FakeInputInjector::combo(const std::vector<std::string>& mods, std::string_view key) {
    auto records = combo_records(mods, key);
    if (!records) return records.error();
    auto keymap = wayland::SeatLayout::of_seat(*wayland_);
    if (!keymap) return keymap.error();
    auto events = compositor::combo_events(*keymap, *records);
    if (!events) return events.error();
    return keys(*events);
}

Result<void> FakeInputInjector::keys(const std::vector<compositor::KeyEvent>& events) {
    for (const auto& [code, down] : events)
        org_kde_kwin_fake_input_keyboard_key(fake_, code, down ? pressed : released);
    return ok();
}

} // namespace corvane::input
