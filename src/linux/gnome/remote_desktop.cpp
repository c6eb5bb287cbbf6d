#include "linux/gnome/remote_desktop.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>

namespace corvane::gnome {
namespace {

constexpr const char* root_path = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* root_interface = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* session_interface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* screen_cast_service = "org.gnome.Mutter.ScreenCast";
constexpr const char* screen_cast_path = "/org/gnome/Mutter/ScreenCast";
constexpr const char* screen_cast_interface = "org.gnome.Mutter.ScreenCast";
constexpr const char* cast_session_interface = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* stream_interface = "org.gnome.Mutter.ScreenCast.Stream";

struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
    std::string text(int r) const {
        if (sd_bus_error_is_set(&error)) return fmt::format("{} ({})", error.message ? error.message : "", error.name);
        return tray::bus::describe(r);
    }
};


Result<std::string> create_session(sd_bus* bus) {
    BusError error;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, remote_desktop_service, root_path, root_interface, "CreateSession", &error.error,
                               &reply, "");
    tray::bus::Message owned(reply);
    if (r < 0) return Error(error.text(r)).context("GNOME's remote desktop refused a session");
    const char* path = nullptr;
    if (r = sd_bus_message_read(reply, "o", &path); r < 0)
        return Error(tray::bus::describe(r)).context("GNOME's remote desktop answered CreateSession oddly");
    return std::string(path);
}

// Reads "position" and "size" of the stream's Parameters (a{sv} holding (ii) each).
Result<void> read_place(sd_bus* bus, MonitorStream& stream) {
    BusError error;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_get_property(bus, screen_cast_service, stream.path.c_str(), stream_interface, "Parameters",
                                &error.error, &reply, "a{sv}");
    tray::bus::Message owned(reply);
    if (r < 0) return Error(error.text(r)).context("the stream's place could not be read");
    bool sized = false;
    if ((r = sd_bus_message_enter_container(reply, 'a', "{sv}")) < 0) return Error(tray::bus::describe(r));
    while ((r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(reply, "s", &key)) < 0) return Error(tray::bus::describe(r));
        std::string_view name(key);
        if (name == "position" || name == "size") {
            std::int32_t a = 0, b = 0;
            if ((r = sd_bus_message_read(reply, "v", "(ii)", &a, &b)) < 0)
                return Error(tray::bus::describe(r)).context("the stream's " + std::string(name) + " is not (ii)");
            if (name == "position") stream.x = a, stream.y = b;
            else stream.width = a, stream.height = b, sized = true;
        } else if ((r = sd_bus_message_skip(reply, "v")) < 0) {
            return Error(tray::bus::describe(r));
        }
        if ((r = sd_bus_message_exit_container(reply)) < 0) return Error(tray::bus::describe(r));
    }
    if (r < 0) return Error(tray::bus::describe(r));
    if (!sized || stream.width <= 0 || stream.height <= 0) return Error("the stream tells no size");
    return ok();
}

// A screen-cast session tied to the remote-desktop session, with a stream of each monitor.
Result<std::vector<MonitorStream>> record_monitors(sd_bus* bus, const std::string& session_path,
                                                   const std::vector<std::string>& monitors) {
    BusError error;
    char* id = nullptr;
    int r = sd_bus_get_property_string(bus, remote_desktop_service, session_path.c_str(), session_interface,
                                       "SessionId", &error.error, &id);
    std::unique_ptr<char, decltype(&free)> owned_id(id, &free);
    if (r < 0) return Error(error.text(r)).context("the session's id could not be read");
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, screen_cast_service, screen_cast_path, screen_cast_interface, "CreateSession",
                           &error.error, &reply, "a{sv}", 1, "remote-desktop-session-id", "s", id);
    tray::bus::Message owned(reply);
    if (r < 0) return Error(error.text(r)).context("GNOME's screen cast refused a session");
    const char* cast_path = nullptr;
    if ((r = sd_bus_message_read(reply, "o", &cast_path)) < 0) return Error(tray::bus::describe(r));
    std::string cast(cast_path);
    std::vector<MonitorStream> streams;
    for (const auto& monitor : monitors) {
        BusError record_error;
        sd_bus_message* recorded = nullptr;
        r = sd_bus_call_method(bus, screen_cast_service, cast.c_str(), cast_session_interface, "RecordMonitor",
                               &record_error.error, &recorded, "sa{sv}", monitor.c_str(), 0);
        tray::bus::Message owned_recorded(recorded);
        if (r < 0) return Error(record_error.text(r)).context(fmt::format("the monitor {} cannot be streamed", monitor));
        const char* stream_path = nullptr;
        if ((r = sd_bus_message_read(recorded, "o", &stream_path)) < 0) return Error(tray::bus::describe(r));
        MonitorStream stream{stream_path};
        if (auto place = read_place(bus, stream); !place) return place.error();
        streams.push_back(std::move(stream));
    }
    return streams;
}

} // namespace

Result<RemoteDesktopSession> RemoteDesktopSession::start(tray::bus::Bus bus, const std::vector<std::string>& monitors) {
    if (!bus) {
        sd_bus* opened = nullptr;
        if (int r = sd_bus_open_user(&opened); r < 0) return Error(tray::bus::describe(r)).context("no session bus");
        bus.reset(opened);
    }
    auto path = create_session(bus.get());
    if (!path) return path.error();
    RemoteDesktopSession session(std::move(bus), std::move(*path));
    if (!monitors.empty()) {
        if (auto streams = record_monitors(session.bus_.get(), session.path_, monitors))
            session.streams_ = std::move(*streams);
        else
            session.streams_refused_ = streams.error().to_string();
    }
    auto started = session.call("Start", "");
    if (!started && !session.streams_.empty()) {
        // Streams need PipeWire: without it Mutter refuses to start the whole session, so it starts bare.
        auto refused = started.error().to_string();
        auto bus_again = std::move(session.bus_);
        sd_bus_call_method(bus_again.get(), remote_desktop_service, session.path_.c_str(), session_interface, "Stop",
                           nullptr, nullptr, "");
        auto bare = create_session(bus_again.get());
        if (!bare) return bare.error();
        session = RemoteDesktopSession(std::move(bus_again), std::move(*bare));
        session.streams_refused_ = refused;
        started = session.call("Start", "");
    }
    if (!started) return started.error().context("GNOME's remote desktop session did not start");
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

Result<void> RemoteDesktopSession::motion_absolute(const MonitorStream& stream, double x, double y) {
    return call("NotifyPointerMotionAbsolute", "sdd", stream.path.c_str(), x, y);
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
