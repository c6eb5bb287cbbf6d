#include "linux/desktop/wayland_desktop.hpp"

#include "base/logging.hpp"
#include "desktop/actions.hpp"
#include "linux/desktop/session_power.hpp"
#include "linux/desktop/zenity.hpp"
#include "linux/wayland/clipboard.hpp"
#include "linux/wayland/toplevels.hpp"
#include "linux/x11/display.hpp"
#include "linux/x11/media_keys.hpp"

#include <fmt/format.h>

namespace corvane {
namespace {

namespace wl_clipboard = wayland::clipboard;

// Media keys are pressed through XTest: they reach the programs of XWayland only, and nothing
// without it.
Result<void> press_media_key(std::uint16_t vk) {
    if (!x11::display_available())
        return Error("pressing media keys needs XWayland (DISPLAY is unset or cannot be reached)");
    return x11::press_media_key(vk);
}

class WaylandDesktop final : public UnavailableDesktop {
public:
    WaylandDesktop(bool data_control, std::shared_ptr<wayland::Toplevels> toplevels)
        : UnavailableDesktop("is not available: the compositor offers no foreign-toplevel protocol"),
          data_control_(data_control), toplevels_(std::move(toplevels)) {}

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
        if (!data_control_) return wl_clipboard::not_offered();
        return wl_clipboard::read();
    }
    Result<void> write_clipboard(const std::string& text) override {
        if (!data_control_) return wl_clipboard::not_offered();
        return wl_clipboard::write(text);
    }
    Result<void> write_png(std::span<const std::uint8_t> png) override {
        if (!data_control_) return wl_clipboard::not_offered();
        return wl_clipboard::write_png(png);
    }
    // Serving starts the watchers, and says then which desktop serves (`--check` says nothing).
    Result<void> watch_clipboard(const BroadcastSender<Clip>& clips) override {
        log::info(log::main_target,
                  fmt::format("desktop: Wayland ({}, {}, {})", data_control_ ? "data control" : "no data control",
                              toplevels_ ? "foreign toplevels" : "no foreign toplevels",
                              x11::display_available() ? "XWayland" : "no XWayland"));
        if (!data_control_) {
            log::warn(log::main_target,
                      wl_clipboard::not_offered().message() + ": clipboard changes are not announced");
            return ok();
        }
        return wl_clipboard::watch(clips);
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
        if (!x11::display_available())
            return Error("reading the volume needs XWayland (DISPLAY is unset or cannot be reached)");
        return ok();
    }

    bool data_control_;
    std::shared_ptr<wayland::Toplevels> toplevels_;
};

} // namespace

std::shared_ptr<Desktop> make_wayland_desktop() {
    return std::make_shared<WaylandDesktop>(wl_clipboard::offered(), wayland::Toplevels::start());
}

} // namespace corvane
