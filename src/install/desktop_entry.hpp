// What installing for the current user writes on a Linux desktop, as plain text: the autostart
// entry that starts the installed program with the session, and the launcher entry in the
// applications menu. src/linux/install/xdg_install.cpp writes them.
#pragma once

#include <string>
#include <string_view>

namespace corvane::desktop_entry {

/// The installed program's name in the install folder.
inline constexpr std::string_view installed_name = "corvane-server";
/// The file name of both entries (below the autostart and the applications folder).
inline constexpr std::string_view file_name = "corvane.desktop";

/// The icon's name in the user's icon theme (both entries name it), and its SVG source
/// (art/corvane-icon.svg, compiled in: the installed program is one file and carries it).
inline constexpr std::string_view icon_name = "corvane";
extern const std::string_view icon_svg;

/// One argument of an Exec line: between double quotation marks, with the characters the
/// Desktop Entry format gives a meaning there escaped so that the launcher hands the path back
/// whole (a `"`, `` ` ``, `$` or `\` inside the quotes, `%` for field codes, and the string
/// escapes for `\`, line breaks and tabs).
std::string exec_argument(std::string_view path);

/// The autostart entry: the installed program with "--serve" when the session starts.
std::string autostart_entry(std::string_view installed_exe);
/// The applications-menu entry: the installed program started plainly.
std::string launcher_entry(std::string_view installed_exe);

} // namespace corvane::desktop_entry
