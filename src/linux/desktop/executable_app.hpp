// Naming the application behind an X window after its executable, as `/proc/PID/exe` links to
// it, and the key the application list sorts by.
#pragma once

#include "protocol/protocol.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::x11 {

/// The application whose executable is at `path` (what `/proc/PID/exe` links to): the file
/// name after the last slash as it stands, and the whole path as bundle (Linux paths are case
/// sensitive, so the bundle keeps its case). A program whose file was replaced while it ran
/// (the link then ends in " (deleted)") keeps its name. Nothing when no file name is left.
std::optional<AppInfo> app_for_executable(std::string_view path);

/// The name in lower case for sorting: Unicode lower-casing, the same whatever the user's
/// language. A name that is not UTF-8 has its ASCII letters lowered, its other bytes kept.
std::string sort_key(std::string_view name);

} // namespace corvane::x11
