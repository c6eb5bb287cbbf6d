// The virtual keyboard of one connection: it types on a keymap of this program's own (keymap.hpp),
// sent to the compositor whenever a text needs keysyms the keymap in use lacks, and says its
// modifiers in the `modifiers` request as their keys go down and up.
#pragma once

#include "base/error.hpp"
#include "linux/wayland/keymap.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

struct wl_display;
struct zwp_virtual_keyboard_v1;

namespace corvane::wayland {

/// A key going down or up, by its keysym.
struct KeyEvent {
    std::uint32_t keysym = 0;
    bool down = true;
};

class VirtualKeyboard {
public:
    /// Takes the keyboard; it is destroyed with this object.
    VirtualKeyboard(wl_display* display, zwp_virtual_keyboard_v1* keyboard);
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    /// Types the keysyms in order, each inside Shift where the US keyboard needs it.
    Result<void> type(std::span<const std::uint32_t> keysyms);

    /// Sends the key events in order (a combination); every keysym's key is found before the first
    /// is sent, so the events are sent whole or not at all. A key already down is not pressed again,
    /// and goes up with the last of its releases.
    Result<void> press(std::span<const KeyEvent> events);

    /// The keymap the compositor has from this keyboard; nothing before the first.
    const std::optional<Keymap>& keymap() const { return keymap_; }

private:
    Result<void> use(Keymap keymap);
    Result<void> let_programs_read_keys();
    void send(std::uint32_t key, bool down);
    void stroke(Stroke stroke);

    wl_display* display_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    std::optional<Keymap> keymap_;
    std::uint32_t modifiers_ = 0;
    // The keys down, with how many presses each has had.
    std::map<std::uint32_t, unsigned> held_;
    std::optional<std::chrono::steady_clock::time_point> last_key_;
};

} // namespace corvane::wayland
