// Where desktop entries and programs are found: the applications folders of the XDG base
// directories (the user's first) and PATH. Shared by app steps (what to start) and the Wayland
// desktop (which program a window's app id names).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::desktop_entries {

/// The applications folders, the user's first: $XDG_DATA_HOME (or ~/.local/share), then each
/// absolute entry of $XDG_DATA_DIRS (or /usr/local/share:/usr/share), with "/applications".
std::vector<std::string> application_folders();

/// The text and path of the first desktop entry with this id ("ID.desktop", ".desktop" added
/// where missing) in the applications folders; nothing when none is there. The id must pass
/// `desktop_file::is_application_name`: the caller checks it.
struct Entry {
    std::string text;
    std::string path;
};
std::optional<Entry> find(const std::string& id);

/// The program's full path: as given when it names a folder, else the first executable file of
/// that name in PATH's absolute entries.
std::optional<std::string> find_program(const std::string& program);

} // namespace corvane::desktop_entries
