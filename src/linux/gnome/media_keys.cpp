#include "linux/gnome/media_keys.hpp"

#include "linux/compositor/media_route.hpp"
#include "linux/gnome/remote_desktop.hpp"
#include "linux/tray/bus.hpp"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane::gnome {
namespace {

constexpr std::chrono::seconds compositor_limit{1};

// No Shift tap as the input's session makes at its start: that one has made the seat's keyboard known
// to programs already, and the keys of every session arrive on it.
Result<RemoteDesktopSession> start_session() {
    sd_bus* opened = nullptr;
    if (int r = sd_bus_open_user(&opened); r < 0) return Error(tray::bus::describe(r)).context("no session bus");
    tray::bus::Bus bus(opened);
    // A Mutter that stopped answering holds a press (and the presses behind it) a second, not sd-bus's 25.
    sd_bus_set_method_call_timeout(bus.get(), std::chrono::microseconds(compositor_limit).count());
    return RemoteDesktopSession::start(std::move(bus));
}

std::mutex session_lock;
std::optional<RemoteDesktopSession> media_session;  // guarded by session_lock

} // namespace

bool media_keys_offered() {
    static const bool offered = [] {
        sd_bus* opened = nullptr;
        if (sd_bus_open_user(&opened) < 0) return false;
        tray::bus::Bus bus(opened);
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "NameHasOwner", nullptr, &reply, "s", remote_desktop_service);
        tray::bus::Message owned(reply);
        int owner = 0;
        return r >= 0 && sd_bus_message_read(reply, "b", &owner) >= 0 && owner;
    }();
    return offered;
}

Result<void> press_media_key(std::uint16_t vk) {
    auto code = compositor::media_key_code(vk);
    if (!code) return Error(fmt::format("no media key for the virtual key {:#04x}", vk));
    std::lock_guard lock(session_lock);
    if (!media_session) {
        auto started = start_session();
        if (!started) return started.error().context("setting up GNOME's remote desktop for media keys");
        media_session.emplace(std::move(*started));
    }
    // By code, not keysym: the keys' codes are the same in every layout.
    auto pressed = media_session->keycode(*code, true);
    if (pressed) pressed = media_session->keycode(*code, false);
    // A broken session is started again at the next press.
    if (!pressed) media_session.reset();
    return pressed;
}

} // namespace corvane::gnome
