// Naming the application behind a Wayland window, which tells its app id but not its process.
// The app id names the application's desktop entry where it has one (as the desktop
// environments' own panels take it): the program its Exec line starts is named as the X11 layer
// names it (the file name, the full path as bundle), so a program is named alike in both
// sessions. An app id without such an entry is its own name and bundle.
#pragma once

#include "protocol/protocol.hpp"

#include <optional>
#include <string_view>

namespace corvane::app_ids {

/// The application of a window with this app id; nothing when the window names none (an
/// empty id).
std::optional<AppInfo> app_for_app_id(std::string_view app_id);

} // namespace corvane::app_ids
