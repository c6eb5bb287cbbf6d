// Installing for the current user: the install folder, the copy of this program in it, the Run
// value, the entry in the list of installed applications, the Start-menu shortcut and the
// firewall rule; and removing all of it. Only the firewall rule needs an administrator: the
// install tries it without one, and the uninstall asks for one only for a rule it could not
// remove without.
#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <optional>

namespace corvane::win::setup {

/// The local application-data folder joined with "Corvane".
Result<std::filesystem::path> install_dir();
/// The same file to Windows: letter case and "/" against "\" make no difference.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
/// Whether the running executable is the installed one; false on any doubt.
bool running_installed();
/// Where the Start-menu shortcut lives; nothing without a roaming application-data folder.
std::optional<std::filesystem::path> start_menu_shortcut();
/// Makes the shortcut with powershell and waits for it; failures are ignored.
void create_start_menu_shortcut(const std::filesystem::path& installed_exe);
/// Asks netsh (unelevated) for an inbound rule for the program and waits for it; failures are
/// ignored (it succeeds only for an administrator).
void allow_through_firewall(const std::filesystem::path& installed_exe);
/// Ends a running installed copy, copies this program into the install folder and registers it;
/// gives the installed path.
Result<std::filesystem::path> install();
/// Ends a running installed copy and removes what `install` made but its folder (when it fails,
/// the folder too). Every step is tried; only a copy that could not be ended is reported. Gives
/// whether a running copy was ended. The configuration stays.
Result<bool> uninstall();
/// Removes the install folder a moment after this process has ended (a running program's file
/// cannot go before); `uninstall` leaves that to its caller, which may still show a message.
void remove_install_folder_later();

} // namespace corvane::win::setup
