// The foreground and running applications of an X desktop, read through the window manager's
// EWMH properties.
#pragma once

#include "base/error.hpp"
#include "protocol/protocol.hpp"

#include <optional>
#include <vector>

namespace corvane::x11 {

/// The application of the active window, name only.
std::optional<AppInfo> foreground_app();
/// The applications owning the managed windows, sorted and one per executable.
Result<std::vector<AppInfo>> running_apps();

} // namespace corvane::x11
