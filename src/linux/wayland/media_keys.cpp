#include "linux/wayland/media_keys.hpp"

#include "linux/input/keysyms.hpp"
#include "linux/wayland/connection.hpp"
#include "linux/wayland/exchange.hpp"
#include "linux/wayland/virtual_keyboard.hpp"

#include <virtual-keyboard-unstable-v1-client-protocol.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace corvane::wayland {
namespace {

constexpr std::chrono::seconds compositor_limit{1};

// The keyboard outlives each press: programs take a new keyboard only once the compositor has told
// them of it, and a press on a keyboard made for it would reach them before that.
struct MediaKeyboard {
    std::unique_ptr<Connection> connection;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
    std::unique_ptr<VirtualKeyboard> keyboard;

    ~MediaKeyboard() {
        keyboard.reset();
        if (manager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    }
};

Result<std::unique_ptr<MediaKeyboard>> open_keyboard() {
    auto connection = Connection::open();
    if (!connection) return connection.error();
    auto made = std::make_unique<MediaKeyboard>();
    made->connection = std::move(*connection);
    auto* seat = made->connection->seat();
    made->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
        made->connection->bind(zwp_virtual_keyboard_manager_v1_interface, 1));
    if (!seat || !made->manager) return Error("the compositor offers no virtual keyboard");
    made->keyboard = std::make_unique<VirtualKeyboard>(
        made->connection->display(), zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(made->manager, seat));
    if (auto answered = sync_within(made->connection->display(), compositor_limit); !answered)
        return answered.error();
    return made;
}

std::mutex keyboard_lock;
std::unique_ptr<MediaKeyboard> media_keyboard;  // guarded by keyboard_lock

} // namespace

bool media_keys_offered() {
    static const bool offered = [] {
        auto connection = Connection::open();
        return connection && (*connection)->find(zwp_virtual_keyboard_manager_v1_interface.name) &&
               (*connection)->find("wl_seat");
    }();
    return offered;
}

Result<void> press_media_key(std::uint16_t vk) {
    auto keysym = keys::keysym_of_vk(vk);
    if (!keysym) return Error(fmt::format("no key for the virtual key {:#04x}", vk));
    std::lock_guard lock(keyboard_lock);
    if (!media_keyboard) {
        auto opened = open_keyboard();
        if (!opened) return opened.error().context("setting up the virtual keyboard for media keys");
        media_keyboard = std::move(*opened);
    }
    const KeyEvent events[] = {{*keysym, true}, {*keysym, false}};
    auto pressed = media_keyboard->keyboard->press(events);
    if (pressed) pressed = sync_within(media_keyboard->connection->display(), compositor_limit);
    // A broken keyboard is made again at the next press.
    if (!pressed) media_keyboard.reset();
    return pressed;
}

} // namespace corvane::wayland
