#include "linux/compositor/key_events.hpp"

#include "linux/input/keysyms.hpp"

#include <fmt/format.h>

namespace corvane::compositor {

std::vector<KeyEvent> stroke_events(const std::vector<wayland::KeyStroke>& strokes) {
    std::vector<KeyEvent> events;
    for (const auto& stroke : strokes) {
        for (auto held : stroke.held) events.emplace_back(held, true);
        events.emplace_back(stroke.code, true);
        events.emplace_back(stroke.code, false);
        for (auto held = stroke.held.rbegin(); held != stroke.held.rend(); ++held) events.emplace_back(*held, false);
    }
    return events;
}

Result<std::vector<KeyEvent>> combo_events(const wayland::SeatLayout& keymap,
                                           const std::vector<input::InputRecord>& records) {
    std::vector<KeyEvent> events;
    for (const auto& record : records) {
        auto keysym = keys::keysym_of_vk(record.vk);
        if (!keysym) return Error(fmt::format("no key for the virtual key {:#04x}", record.vk));
        auto stroke = keymap.find(*keysym);
        if (!stroke) return Error("the keyboard layout has no key for " + wayland::describe_keysym(*keysym));
        // A key that needs Shift or AltGr in this layout brings it along, as typing it would.
        if ((record.flags & input::key_up) == 0) {
            for (auto held : stroke->held) events.emplace_back(held, true);
            events.emplace_back(stroke->code, true);
        } else {
            events.emplace_back(stroke->code, false);
            for (auto held = stroke->held.rbegin(); held != stroke->held.rend(); ++held)
                events.emplace_back(*held, false);
        }
    }
    return events;
}

} // namespace corvane::compositor
