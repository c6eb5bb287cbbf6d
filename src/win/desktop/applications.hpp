// The application behind a window, the foreground application, and the applications that own
// visible, titled top-level windows.
#pragma once

#include "protocol/protocol.hpp"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::win::focus {

/// The application of the process that owns the window: its executable's name and, as bundle,
/// its full path in lower case. Nothing when the process cannot be opened or queried.
std::optional<AppInfo> app_for_window(HWND window);

/// The foreground window's application, name only.
std::optional<AppInfo> foreground_app();

/// One entry per executable path among the visible, titled top-level windows, sorted by name
/// without regard to case.
std::vector<AppInfo> running_apps();

} // namespace corvane::win::focus
