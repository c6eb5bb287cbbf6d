// A remote-desktop session of GNOME's compositor (Mutter) on the session bus: virtual pointer and
// keyboard devices that Mutter creates for this connection and removes when it closes.
#pragma once

#include "base/error.hpp"
#include "linux/tray/bus.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::gnome {

inline constexpr const char* remote_desktop_service = "org.gnome.Mutter.RemoteDesktop";

/// Axes of NotifyPointerAxisDiscrete.
enum class Axis : std::uint32_t { vertical = 0, horizontal = 1 };

/// A screen-cast stream of one monitor, tied to the session: absolute positions are given in its
/// coordinates. Its place on the desktop is as Mutter tells it (logical pixels, scale 1 assumed).
struct MonitorStream {
    std::string path;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

class RemoteDesktopSession {
public:
    /// Creates and starts a session on the bus (the caller's session bus when null is given) with a
    /// screen-cast stream of each named monitor for absolute positions. Mutter starts such a session only
    /// where PipeWire runs: where it refuses, the session starts again without streams.
    static Result<RemoteDesktopSession> start(tray::bus::Bus bus = nullptr,
                                              const std::vector<std::string>& monitors = {});

    RemoteDesktopSession(RemoteDesktopSession&&) = default;
    RemoteDesktopSession& operator=(RemoteDesktopSession&&) = default;
    ~RemoteDesktopSession();

    Result<void> motion_relative(double dx, double dy);
    /// A position in the stream's coordinates.
    Result<void> motion_absolute(const MonitorStream& stream, double x, double y);
    /// The streams of the monitors; empty where Mutter would not start a session with them.
    const std::vector<MonitorStream>& streams() const { return streams_; }
    /// Why the session has no streams, for the log (empty when it has them or none were asked for).
    const std::string& streams_refused() const { return streams_refused_; }
    /// Button codes are evdev's (BTN_LEFT...).
    Result<void> button(std::int32_t code, bool pressed);
    /// Whole wheel steps; positive is down or right.
    Result<void> axis_discrete(Axis axis, std::int32_t steps);
    /// Mutter finds the key of the keysym in its layout itself, Shift included.
    Result<void> keysym(std::uint32_t keysym, bool pressed);
    /// A key by its evdev code, with no level handling of Mutter's: what combinations need.
    Result<void> keycode(std::uint32_t code, bool pressed);

    const std::string& path() const { return path_; }

private:
    RemoteDesktopSession(tray::bus::Bus bus, std::string path) : bus_(std::move(bus)), path_(std::move(path)) {}
    /// Calls a method of the session; `types` and the arguments as sd_bus_call_method takes them.
    template <typename... Args>
    Result<void> call(const char* member, const char* types, Args... args);

    tray::bus::Bus bus_;
    std::string path_;
    std::vector<MonitorStream> streams_;
    std::string streams_refused_;
};

} // namespace corvane::gnome
