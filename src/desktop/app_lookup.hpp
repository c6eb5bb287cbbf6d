// Where an application step's bare name is found on Windows, without ever looking in this
// program's own folder: a copy that serves from a download folder must not start a program
// planted beside it (Windows' own search looks there first). The registered App Paths, then the
// system folders, then the user's PATH; what is found starts by its full path.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app_lookup {

/// The places a name is looked up in, from the system (src/win/base/open.cpp) or a test.
struct Places {
    /// The full path App Paths registers for a file name ("notepad.exe"), the user's before the
    /// machine's; nothing when none is registered.
    std::function<std::optional<std::string>(const std::string& file)> app_path;
    std::vector<std::string> system_folders; // the system folder, then the Windows folder
    std::vector<std::string> path_entries;   // the user's PATH, in order, as it stands
    std::string own_folder;                  // this program's folder: never searched
    std::function<bool(const std::string& path)> is_file;
};

/// What to start for the step's name: the full path of the program found, the name itself when
/// it names a folder, a drive or a URL scheme (nothing is searched for those), or nothing when
/// no such program is found. A name without an extension is looked for as NAME.exe.
std::optional<std::string> resolve(const std::string& name, const Places& places);

} // namespace corvane::app_lookup
