#include "linux/desktop/wayland_desktop.hpp"

#include "base/logging.hpp"
#include "desktop/actions.hpp"
#include "linux/desktop/session_power.hpp"
#include "linux/desktop/zenity.hpp"
#include "linux/wayland/clipboard.hpp"
#include "linux/wayland/media_keys.hpp"
#include "linux/wayland/toplevels.hpp"
#include "linux/x11/clipboard.hpp"
#include "linux/x11/display.hpp"
#include "linux/x11/media_keys.hpp"

#include <fmt/format.h>

namespace corvane {
namespace {

namespace wl_clipboard = wayland::clipboard;

// Media keys go to a virtual keyboard where the compositor offers one (wlroots compositors), so its
// bindings and every program hear them; elsewhere through XTest, which reaches the programs of
// XWayland only, and nothing without it.
Result<void> press_media_key(std::uint16_t vk) {
    if (wayland::media_keys_offered()) return wayland::press_media_key(vk);
    if (!x11::display_available())
        return Error("pressing media keys needs the compositor's virtual keyboard or XWayland (the compositor offers no "
                     "virtual keyboard, and DISPLAY is unset or cannot be reached)");
    return x11::press_media_key(vk);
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
    static Result<void> press_media_key_available() {
        if (!wayland::media_keys_offered() && !x11::display_available())
            return Error("reading the volume needs the compositor's virtual keyboard or XWayland (the compositor offers no "
                         "virtual keyboard, and DISPLAY is unset or cannot be reached)");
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
