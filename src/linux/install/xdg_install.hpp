// Installing for the current user on a Linux desktop: the copy of this program in the data
// folder, the autostart entry that serves from it when the session starts, and the entry in the
// applications menu; and removing all of it. Nothing needs root.
#pragma once

#include "base/error.hpp"

#include <filesystem>

namespace corvane::xdg_install {

/// The data folder ($XDG_DATA_HOME, else ~/.local/share) joined with "Corvane".
Result<std::filesystem::path> install_dir();
/// Whether the running executable is the installed one; false on any doubt.
bool running_installed();
/// Ends a running installed copy, copies this program into the install folder and writes both
/// entries; gives the installed path.
Result<std::filesystem::path> install();
/// Ends a running installed copy and removes both entries and the install folder. Every step is
/// tried; only a copy that could not be ended is reported. The configuration stays.
Result<bool> uninstall();

} // namespace corvane::xdg_install
