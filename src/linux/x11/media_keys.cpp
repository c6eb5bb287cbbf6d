#include "linux/x11/media_keys.hpp"

#include "linux/x11/display.hpp"
#include "linux/x11/keyboard.hpp"
#include "linux/input/keysyms.hpp"

#include <fmt/format.h>

namespace corvane::x11 {

Result<void> press_media_key(std::uint16_t vk) {
    auto keysym = keys::keysym_of_vk(vk);
    if (!keysym) return Error(fmt::format("no X key for the virtual key {:#04x}", vk));
    // Called from any thread of the blocking pool: each press has a connection of its own,
    // used and closed on that thread.
    auto display = open_display();
    if (!display) return Error("the X display cannot be reached");
    if (auto xtest = prepare_xtest(display.get()); !xtest) return xtest.error();
    auto keyboard = Keyboard::load(display.get());
    if (!keyboard) return keyboard.error();
    if (auto prepared = keyboard->prepare({&*keysym, 1}); !prepared) return prepared.error();
    // A media key is pressed as it is, never inside Shift.
    auto keycode = keyboard->key_of(*keysym).keycode;
    keyboard->send(keycode, true);
    keyboard->send(keycode, false);
    keyboard->finish();
    return ok();
}

} // namespace corvane::x11
