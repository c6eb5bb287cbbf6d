// Installing this program for the current user, the question on a first start, and removing it
// again. Windows installs into the user's own folders and registry (src/win/install/setup.cpp,
// src/win/install/first_run.cpp); Linux into the user's data and autostart folders, asking only where a
// display shows the question (src/linux/install/xdg_install.cpp, src/linux/install/installation.cpp).
#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <string_view>
#include <variant>

namespace corvane::installation {

/// Installed: the installed copy should take over. RunOnce: serve from this copy. Quit: end.
struct Installed {
    std::filesystem::path exe;
};
struct RunOnce {};
struct Quit {};
using FirstRunOutcome = std::variant<Installed, RunOnce, Quit>;

/// Whether the running executable is the installed one; false on any doubt.
bool running_installed();

/// Asks whether to install and does it on Yes; a failed install is shown and runs once.
FirstRunOutcome offer_install();

/// Whether a copy is installed (its program is in the install folder).
bool installed_exists();
/// Whether the installed program is this very program (the same bytes), not another build.
bool installed_is_this_program();
/// Says that this very version is installed and running (where the person looks).
void tell_already_installed(std::string_view version);
/// The installed copy that serves is another version: asks whether to replace it with this one
/// and does it on Yes (Installed, or RunOnce when installing failed and was shown, as
/// `offer_install`); Quit keeps it. The same version number with other bytes is another build.
FirstRunOutcome offer_replace(std::string_view installed_version, std::string_view this_version);

/// Starts the installed copy with "--serve" and leaves it to run; a failure is ignored.
void start_installed(const std::filesystem::path& exe);

/// Removes the installation; every step is tried whatever the others did.
Result<void> uninstall();

} // namespace corvane::installation
