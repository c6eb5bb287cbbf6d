#include "linux/wayland/virtual_keyboard.hpp"

#include "linux/wayland/exchange.hpp"

#include <virtual-keyboard-unstable-v1-client-protocol.h>

#include <wayland-client.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace corvane::wayland {
namespace {

using Clock = std::chrono::steady_clock;

// Programs under XWayland read a key's symbols when they handle its event, not when it was sent: a key
// keeps its keysym at least this long after its last event before a keymap gives it another.
constexpr auto keymap_settle_time = std::chrono::milliseconds(50);
constexpr auto compositor_answer_limit = std::chrono::milliseconds(1000);

constexpr std::uint32_t key_pressed = 1, key_released = 0;
// A stroke is at most six requests of 24 bytes; the client library buffers 4 KiB.
constexpr std::size_t strokes_per_flush = 16;

// The keymap's text in a sealed anonymous file, ending in the NUL the compositor reads it up to.
Result<int> keymap_file(const std::string& text) {
    int fd = memfd_create("corvane-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return Error(std::strerror(errno)).context("memfd_create");
    const char* data = text.c_str();
    std::size_t left = text.size() + 1;
    while (left > 0) {
        ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Error error = Error(std::strerror(errno)).context("writing the keymap");
            close(fd);
            return error;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

std::string keysym_text(std::uint32_t keysym) { return fmt::format("keysym {:#x}", keysym); }

} // namespace

VirtualKeyboard::VirtualKeyboard(wl_display* display, zwp_virtual_keyboard_v1* keyboard)
    : display_(display), keyboard_(keyboard) {}

VirtualKeyboard::~VirtualKeyboard() {
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
}

Result<void> VirtualKeyboard::use(Keymap keymap) {
    if (keymap_ == keymap) return ok();
    auto text = keymap.text();
    auto fd = keymap_file(text);
    if (!fd) return fd.error().context("sending a keymap");
    auto size = static_cast<std::uint32_t>(text.size() + 1);
    // The client library sends a copy of the descriptor.
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, *fd, size);
    close(*fd);
    keymap_ = std::move(keymap);
    return ok();
}

Result<void> VirtualKeyboard::let_programs_read_keys() {
    if (!last_key_) return ok();
    if (auto handled = sync_within(display_, compositor_answer_limit); !handled) return handled;
    auto since = Clock::now() - *last_key_;
    if (since < keymap_settle_time) std::this_thread::sleep_for(keymap_settle_time - since);
    return ok();
}

void VirtualKeyboard::send(std::uint32_t key, bool down) {
    auto& presses = held_[key];
    bool changes = down ? presses++ == 0 : presses > 0 && --presses == 0;
    if (presses == 0) held_.erase(key);
    if (!changes) return;
    zwp_virtual_keyboard_v1_key(keyboard_, event_time(), key, down ? key_pressed : key_released);
    last_key_ = Clock::now();
    if (auto bit = modifier_bit(key)) {
        modifiers_ = down ? modifiers_ | bit : modifiers_ & ~bit;
        zwp_virtual_keyboard_v1_modifiers(keyboard_, modifiers_, 0, 0, 0);
    }
}

void VirtualKeyboard::stroke(Stroke stroke) {
    if (stroke.shift) send(shift_key(), true);
    send(stroke.key, true);
    send(stroke.key, false);
    if (stroke.shift) send(shift_key(), false);
}

Result<void> VirtualKeyboard::type(std::span<const std::uint32_t> keysyms) {
    while (!keysyms.empty()) {
        auto in_use = keymap_ ? std::span(keymap_->extras()) : std::span<const std::uint32_t>();
        auto batch = next_batch(in_use, keysyms);
        Keymap keymap(batch.extras);
        if (batch.replaces)
            if (auto read = let_programs_read_keys(); !read) return read;
        if (auto used = use(std::move(keymap)); !used) return used;
        std::size_t typed = 0;
        for (auto keysym : keysyms.first(batch.count)) {
            auto found = keymap_->stroke_of(keysym);
            if (!found) return Error("the keymap has no key for " + keysym_text(keysym));
            stroke(*found);
            // The client library fails the connection when its buffer fills before the compositor has
            // read it: a long text goes out as it is typed.
            if (++typed % strokes_per_flush == 0)
                if (auto sent = flush_within(display_, compositor_answer_limit); !sent) return sent;
        }
        keysyms = keysyms.subspan(batch.count);
    }
    return ok();
}

Result<void> VirtualKeyboard::press(std::span<const KeyEvent> events) {
    if (!keymap_)
        if (auto used = use(Keymap()); !used) return used;
    std::vector<Stroke> strokes;
    for (const auto& event : events) {
        auto found = keymap_->stroke_of(event.keysym);
        if (!found) return Error("the keymap has no key for " + keysym_text(event.keysym));
        strokes.push_back(*found);
    }
    // The key itself, never inside Shift: a name's case does not add Shift.
    for (std::size_t i = 0; i < strokes.size(); ++i) send(strokes[i].key, events[i].down);
    return ok();
}

} // namespace corvane::wayland
