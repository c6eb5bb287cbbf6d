#include "linux/kde/media_keys.hpp"

#include "linux/compositor/media_route.hpp"
#include "linux/wayland/connection.hpp"
#include "linux/wayland/exchange.hpp"

// Generated in the build from plasma-wayland-protocols' fake-input.xml.
#include <fake-input-client-protocol.h>

#include <wayland-client.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace corvane::kde {
namespace {

constexpr std::chrono::seconds compositor_limit{1};
// Version 4 has keys.
constexpr std::uint32_t fake_input_version = 4;
constexpr std::uint32_t pressed = 1, released = 0;

struct FakeKeyboard {
    std::unique_ptr<wayland::Connection> connection;
    org_kde_kwin_fake_input* fake = nullptr;

    ~FakeKeyboard() {
        if (fake) org_kde_kwin_fake_input_destroy(fake);
    }
};

Result<std::unique_ptr<FakeKeyboard>> open_fake_input() {
    auto connection = wayland::Connection::open();
    if (!connection) return connection.error();
    const auto* global = (*connection)->find(org_kde_kwin_fake_input_interface.name);
    if (!global) return Error("KWin does not offer its fake input to this program");
    if (global->version < fake_input_version)
        return Error(fmt::format("KWin's fake input is version {}; keys need version {}", global->version,
                                 fake_input_version));
    auto made = std::make_unique<FakeKeyboard>();
    made->connection = std::move(*connection);
    made->fake = static_cast<org_kde_kwin_fake_input*>(
        made->connection->bind(org_kde_kwin_fake_input_interface, fake_input_version));
    org_kde_kwin_fake_input_authenticate(made->fake, "Corvane", "Media keys from a paired phone");
    if (auto answered = wayland::sync_within(made->connection->display(), compositor_limit); !answered)
        return answered.error().context("introducing this program to KWin's fake input");
    return made;
}

std::mutex fake_lock;
std::unique_ptr<FakeKeyboard> fake_keyboard;  // guarded by fake_lock

} // namespace

bool media_keys_offered() {
    static const bool offered = [] {
        auto connection = wayland::Connection::open();
        if (!connection) return false;
        const auto* global = (*connection)->find(org_kde_kwin_fake_input_interface.name);
        return global && global->version >= fake_input_version;
    }();
    return offered;
}

Result<void> press_media_key(std::uint16_t vk) {
    auto code = compositor::media_key_code(vk);
    if (!code) return Error(fmt::format("no media key for the virtual key {:#04x}", vk));
    std::lock_guard lock(fake_lock);
    if (!fake_keyboard) {
        auto opened = open_fake_input();
        if (!opened) return opened.error().context("setting up KWin's fake input for media keys");
        fake_keyboard = std::move(*opened);
    }
    org_kde_kwin_fake_input_keyboard_key(fake_keyboard->fake, *code, pressed);
    org_kde_kwin_fake_input_keyboard_key(fake_keyboard->fake, *code, released);
    auto sent = wayland::sync_within(fake_keyboard->connection->display(), compositor_limit);
    // A broken connection is opened again at the next press.
    if (!sent) {
        fake_keyboard.reset();
        return sent.error().context("pressing a media key through KWin's fake input");
    }
    return ok();
}

} // namespace corvane::kde
