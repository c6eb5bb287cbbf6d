#include "linux/desktop/wayland_desktop.hpp"

#include "base/logging.hpp"
#include "desktop/actions.hpp"
#include "linux/compositor/media_route.hpp"
#include "linux/desktop/session_power.hpp"
#include "linux/desktop/zenity.hpp"
#include "linux/gnome/media_keys.hpp"
#include "linux/kde/media_keys.hpp"
#include "linux/wayland/clipboard.hpp"
#include "linux/wayland/media_keys.hpp"
#include "linux/wayland/toplevels.hpp"
#include "linux/x11/clipboard.hpp"
#include "linux/x11/display.hpp"
#include "linux/x11/media_keys.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace corvane {
namespace {

namespace wl_clipboard = wayland::clipboard;

// Media keys go through the compositor's own input where it offers some (the wlroots virtual
// keyboard, KWin's fake input, Mutter's remote desktop), so its media handling and every program hear
// them; elsewhere through XTest, which reaches the programs of XWayland only, and nothing without it.
compositor::MediaOffer media_offer() {
    compositor::MediaOffer offer;
    offer.virtual_keyboard = wayland::media_keys_offered();
    if (!offer.virtual_keyboard) offer.kwin_fake_input = kde::media_keys_offered();
    if (!offer.virtual_keyboard && !offer.kwin_fake_input) offer.mutter_remote_desktop = gnome::media_keys_offered();
    offer.xwayland = x11::display_available();
    if (const char* desktop = std::getenv("XDG_CURRENT_DESKTOP")) offer.desktop = desktop;
    return offer;
}

Result<void> press_media_key(std::uint16_t vk) {
    auto offer = media_offer();
    switch (compositor::choose_media_route(offer)) {
    case compositor::MediaRoute::virtual_keyboard: return wayland::press_media_key(vk);
    case compositor::MediaRoute::kwin_fake_input: return kde::press_media_key(vk);
    case compositor::MediaRoute::mutter_remote_desktop: return gnome::press_media_key(vk);
    case compositor::MediaRoute::xtest: return x11::press_media_key(vk);
    case compositor::MediaRoute::none: break;
    }
    return Error(compositor::media_keys_missing(offer, "pressing media keys"));
}

// Where the clipboard is reached: the compositor's data control; else the X clipboard of
// XWayland, which compositors without data control (Mutter, KWin) keep in step with their own;
// else nowhere.
enum class ClipboardPath { data_control, xwayland, none };

class WaylandDesktop final : public UnavailableDesktop {
public:
    WaylandDesktop(ClipboardPath clipboard, std::shared_ptr<wayland::Toplevels> toplevels)
        : UnavailableDesktop("is not available: the compositor offers no foreign-toplevel protocol"),
          clipboard_(clipboard), toplevels_(std::move(toplevels)) {}

    // zenity is a GTK program: it shows on the Wayland session itself, XWayland or not.
    Decision ask_approval(const ApprovalQuestion& question, Withdrawal& withdrawal) override {
        return zenity::ask_approval(question, withdrawal);
    }

    std::optional<AppInfo> foreground_app() override {
        return toplevels_ ? toplevels_->foreground() : std::nullopt;
    }
    Result<std::vector<AppInfo>> running_apps() override {
        return toplevels_ ? toplevels_->running() : UnavailableDesktop::running_apps();
    }

    Result<Clip> read_clipboard() override {
        switch (clipboard_) {
        case ClipboardPath::data_control: return wl_clipboard::read();
        case ClipboardPath::xwayland: return x11::clipboard::read();
        case ClipboardPath::none: break;
        }
        return wl_clipboard::not_offered();
    }
    Result<void> write_clipboard(const std::string& text) override {
        switch (clipboard_) {
        case ClipboardPath::data_control: return wl_clipboard::write(text);
        case ClipboardPath::xwayland: return x11::clipboard::write(text);
        case ClipboardPath::none: break;
        }
        return wl_clipboard::not_offered();
    }
    Result<void> write_png(std::span<const std::uint8_t> png) override {
        switch (clipboard_) {
        case ClipboardPath::data_control: return wl_clipboard::write_png(png);
        case ClipboardPath::xwayland: return x11::clipboard::write_png(png);
        case ClipboardPath::none: break;
        }
        return wl_clipboard::not_offered();
    }
    // Serving starts the watchers, and says then which desktop serves (`--check` says nothing).
    Result<void> watch_clipboard(const BroadcastSender<Clip>& clips) override {
        constexpr const char* paths[] = {"data control", "no data control: the X clipboard of XWayland",
                                         "no data control"};
        log::info(log::main_target,
                  fmt::format("desktop: Wayland ({}, {}, {})", paths[static_cast<int>(clipboard_)],
                              toplevels_ ? "foreign toplevels" : "no foreign toplevels",
                              x11::display_available() ? "XWayland" : "no XWayland"));
        log_media_route();
        switch (clipboard_) {
        case ClipboardPath::data_control: return wl_clipboard::watch(clips);
        case ClipboardPath::xwayland: return x11::clipboard::watch(clips);
        case ClipboardPath::none: break;
        }
        log::warn(log::main_target, wl_clipboard::not_offered().message() + ": clipboard changes are not announced");
        return ok();
    }

    Result<void> media(const std::string& act) override { return actions::media(press_media_key, act); }
    Result<void> mute_toggle() override { return actions::mute_toggle(press_media_key); }
    Result<std::int64_t> step_volume(const std::string& act, std::optional<std::int64_t> value) override {
        return actions::step_volume(press_media_key, act, value);
    }
    // The keys move the volume without telling where it stands: the level is nominal.
    Result<std::int64_t> volume_get() override {
        if (auto can = press_media_key_available(); !can) return std::move(can).error();
        return actions::nominal_volume;
    }
    Result<void> power(const std::string& act) override { return session_power::carry_out(act); }

    std::optional<bool> display_reachable() override { return true; }

    [[noreturn]] void run_on_main_thread(const BroadcastSender<AppInfo>& focus) override {
        if (toplevels_) toplevels_->announce_focus(focus);
        UnavailableDesktop::run_on_main_thread(focus);
    }

private:
    static void log_media_route() {
        auto offer = media_offer();
        constexpr const char* routes[] = {"the compositor's virtual keyboard", "KWin's fake input",
                                          "GNOME's remote desktop (Mutter)",
                                          "XTest of XWayland (heard by XWayland's programs only)"};
        auto route = compositor::choose_media_route(offer);
        if (route == compositor::MediaRoute::none)
            log::warn(log::main_target, "desktop: " + compositor::media_keys_missing(offer, "pressing media keys"));
        else
            log::info(log::main_target, fmt::format("desktop: media keys through {}", routes[static_cast<int>(route)]));
    }

    static Result<void> press_media_key_available() {
        auto offer = media_offer();
        if (compositor::choose_media_route(offer) == compositor::MediaRoute::none)
            return Error(compositor::media_keys_missing(offer, "reading the volume"));
        return ok();
    }

    ClipboardPath clipboard_;
    std::shared_ptr<wayland::Toplevels> toplevels_;
};

} // namespace

std::shared_ptr<Desktop> make_wayland_desktop() {
    auto clipboard = wl_clipboard::offered()        ? ClipboardPath::data_control
                     : x11::display_available() ? ClipboardPath::xwayland
                                                : ClipboardPath::none;
    return std::make_shared<WaylandDesktop>(clipboard, wayland::Toplevels::start());
}

} // namespace corvane
