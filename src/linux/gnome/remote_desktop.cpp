#include "linux/gnome/remote_desktop.hpp"

#include <fmt/format.h>

namespace corvane::gnome {
namespace {

constexpr const char* root_path = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* root_interface = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* session_interface = "org.gnome.Mutter.RemoteDesktop.Session";

struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
    std::string text(int r) const {
        if (sd_bus_error_is_set(&error)) return fmt::format("{} ({})", error.message ? error.message : "", error.name);
        return tray::bus::describe(r);
    }
};

} // namespace

Result<RemoteDesktopSession> RemoteDesktopSession::start(tray::bus::Bus bus) {
    if (!bus) {
        sd_bus* opened = nullptr;
        if (int r = sd_bus_open_user(&opened); r < 0)
            return Error(tray::bus::describe(r)).context("no session bus");
        bus.reset(opened);
    }
    BusError error;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus.get(), remote_desktop_service, root_path, root_interface, "CreateSession",
                               &error.error, &reply, "");
    tray::bus::Message owned(reply);
    if (r < 0) return Error(error.text(r)).context("GNOME's remote desktop refused a session");
    const char* path = nullptr;
    if (r = sd_bus_message_read(reply, "o", &path); r < 0)
        return Error(tray::bus::describe(r)).context("GNOME's remote desktop answered CreateSession oddly");
    RemoteDesktopSession session(std::move(bus), path);
    if (auto started = session.call("Start", ""); !started)
        return started.error().context("GNOME's remote desktop session did not start");
    return session;
}

RemoteDesktopSession::~RemoteDesktopSession() {
    // Mutter also ends the session when this connection closes; saying so first is the clean way.
    if (bus_) sd_bus_call_method(bus_.get(), remote_desktop_service, path_.c_str(), session_interface, "Stop",
                                 nullptr, nullptr, "");
}

template <typename... Args>
Result<void> RemoteDesktopSession::call(const char* member, const char* types, Args... args) {
    BusError error;
    int r = sd_bus_call_method(bus_.get(), remote_desktop_service, path_.c_str(), session_interface, member,
                               &error.error, nullptr, types, args...);
    if (r < 0) return Error(error.text(r)).context(fmt::format("GNOME's remote desktop refused {}", member));
    return ok();
}

Result<void> RemoteDesktopSession::motion_relative(double dx, double dy) {
    return call("NotifyPointerMotionRelative", "dd", dx, dy);
}

Result<void> RemoteDesktopSession::button(std::int32_t code, bool pressed) {
    return call("NotifyPointerButton", "ib", code, static_cast<int>(pressed));
}

Result<void> RemoteDesktopSession::axis_discrete(Axis axis, std::int32_t steps) {
    return call("NotifyPointerAxisDiscrete", "ui", static_cast<std::uint32_t>(axis), steps);
}

Result<void> RemoteDesktopSession::keysym(std::uint32_t keysym, bool pressed) {
    return call("NotifyKeyboardKeysym", "ub", keysym, static_cast<int>(pressed));
}

Result<void> RemoteDesktopSession::keycode(std::uint32_t code, bool pressed) {
    return call("NotifyKeyboardKeycode", "ub", code, static_cast<int>(pressed));
}

} // namespace corvane::gnome
