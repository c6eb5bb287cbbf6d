// The Linux desktop: a Wayland session (src/linux/desktop/wayland_desktop), else an X11 session.
// Without a display the server still serves, and every desktop action says plainly that it is
// not available.
#include "desktop/desktop.hpp"

#include "base/logging.hpp"
#include "desktop/actions.hpp"
#include "desktop/focus.hpp"
#include "linux/desktop/session_power.hpp"
#include "linux/desktop/wayland_desktop.hpp"
#include "linux/desktop/zenity.hpp"
#include "linux/wayland/connection.hpp"
#include "linux/x11/app_windows.hpp"
#include "linux/x11/clipboard.hpp"
#include "linux/x11/display.hpp"
#include "linux/x11/media_keys.hpp"

namespace corvane {
namespace {

constexpr const char* unavailable = "is not available on this platform";

class X11Desktop final : public UnavailableDesktop {
public:
    X11Desktop() : UnavailableDesktop(unavailable) {}

    // Blocks the calling thread until the dialog ends. A question already withdrawn is denied
    // without opening one, and a later withdrawal ends the open dialog with SIGTERM.
    Decision ask_approval(const ApprovalQuestion& question, Withdrawal& withdrawal) override {
        return zenity::ask_approval(question, withdrawal);
    }

    std::optional<AppInfo> foreground_app() override { return x11::foreground_app(); }
    Result<std::vector<AppInfo>> running_apps() override { return x11::running_apps(); }

    Result<Clip> read_clipboard() override { return x11::clipboard::read(); }
    Result<void> write_clipboard(const std::string& text) override { return x11::clipboard::write(text); }
    Result<void> write_png(std::span<const std::uint8_t> png) override { return x11::clipboard::write_png(png); }
    // Serving starts the watchers, and says then which desktop serves (`--check` says nothing).
    Result<void> watch_clipboard(const BroadcastSender<Clip>& clips) override {
        log::info(log::main_target, "desktop: X11");
        return x11::clipboard::watch(clips);
    }

    // The shared actions code interprets the act; only the key press it is handed belongs to X11.
    Result<void> media(const std::string& act) override { return actions::media(x11::press_media_key, act); }
    Result<void> mute_toggle() override { return actions::mute_toggle(x11::press_media_key); }
    Result<std::int64_t> step_volume(const std::string& act, std::optional<std::int64_t> value) override {
        return actions::step_volume(x11::press_media_key, act, value);
    }
    // The keys move the volume without telling where it stands: the level is nominal.
    Result<std::int64_t> volume_get() override { return actions::nominal_volume; }
    Result<void> power(const std::string& act) override { return session_power::carry_out(act); }

    std::optional<bool> display_reachable() override { return true; }

    // Takes over the calling thread for good, so whatever else must run has to be started on other
    // threads first. The poll loop must not return, or the noreturn promise is broken.
    [[noreturn]] void run_on_main_thread(const BroadcastSender<AppInfo>& announce) override {
        focus::poll_loop(announce, [] { return x11::foreground_app(); });
    }
};

// Without a display every desktop action says so.
class NoDisplayDesktop final : public UnavailableDesktop {
public:
    NoDisplayDesktop() : UnavailableDesktop(unavailable) {}
    std::optional<bool> display_reachable() override { return false; }
};

} // namespace

std::shared_ptr<Desktop> make_desktop() {
    if (wayland::session_available()) return make_wayland_desktop();
    if (x11::display_available()) return std::make_shared<X11Desktop>();
    return std::make_shared<NoDisplayDesktop>();
}

} // namespace corvane
