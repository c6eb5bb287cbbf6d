// The windows of a wlroots compositor, through its foreign-toplevel protocol
// (zwlr_foreign_toplevel_manager_v1): which application is in front and which have windows.
// A thread of its own keeps a connection of its own and the compositor's account of every window
// up to date; the other threads read a copy of it.
#pragma once

#include "base/error.hpp"
#include "protocol/protocol.hpp"
#include "runtime/broadcast.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace corvane::wayland {

class Toplevels {
public:
    /// At most this many windows are followed: another program decides how many it opens.
    static constexpr std::size_t max_windows = 16384;

    /// Connects and starts following the windows; nothing when the compositor offers no
    /// foreign-toplevel protocol or cannot be reached.
    static std::shared_ptr<Toplevels> start();

    virtual ~Toplevels() = default;
    /// The application of the activated window, name only.
    virtual std::optional<AppInfo> foreground() = 0;
    /// The applications of the titled windows, sorted and one per bundle.
    virtual Result<std::vector<AppInfo>> running() = 0;
    /// Never returns: announces the foreground application at once and every change of it
    /// after, as the compositor tells them.
    [[noreturn]] virtual void announce_focus(const BroadcastSender<AppInfo>& focus) = 0;
};

} // namespace corvane::wayland
