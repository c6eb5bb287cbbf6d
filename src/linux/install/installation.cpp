// The question a copy that is not the installed one asks when it starts on a desktop, and what
// follows it. Without a display there is no one to ask: the copy serves from where it is.
#include "install/installation.hpp"

#include "base/file_io.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "install/install_plan.hpp"
#include "linux/base/child_files.hpp"
#include "linux/base/child_signals.hpp"
#include "linux/desktop/zenity.hpp"
#include "linux/install/xdg_install.hpp"
#include "linux/x11/display.hpp"

#include <fcntl.h>
#include <iostream>
#include <spawn.h>

extern char** environ;

namespace corvane::installation {

bool running_installed() { return xdg_install::running_installed(); }

FirstRunOutcome offer_install() {
    if (!x11::display_available()) return RunOnce{};
    using Answer = zenity_dialog::Answer;
    switch (zenity::ask_yes_no_cancel(install_plan::caption, install_plan::linux_question_text())) {
    case Answer::Closed: return Quit{}; // Cancel, Esc and the close box
    case Answer::No: return RunOnce{};
    // Unlike a Windows box, zenity may be missing: nothing is installed without a Yes.
    case Answer::NoAnswer: return RunOnce{};
    case Answer::Yes: break;
    }
    auto installed = xdg_install::install();
    if (installed) return Installed{std::move(*installed)};
    zenity::show_notice(install_plan::caption, install_plan::failure_text(installed.error().message()));
    return RunOnce{};
}

bool installed_exists() {
    auto dir = xdg_install::install_dir();
    std::error_code ec;
    return dir && std::filesystem::exists(*dir / "corvane-server", ec);
}

bool installed_is_this_program() {
    auto dir = xdg_install::install_dir();
    auto running = platform::current_exe();
    if (!dir || !running) return false;
    auto installed = read_file(*dir / "corvane-server");
    auto self = read_file(*running);
    return installed && self && *installed == *self;
}

void tell_already_installed(std::string_view version) {
    auto text = install_plan::already_installed_text(version);
    std::cout << text << "\n" << std::flush;
    if (x11::display_available()) zenity::show_notice(install_plan::caption, text);
}

FirstRunOutcome offer_replace(std::string_view installed_version, std::string_view this_version) {
    auto question = install_plan::replace_question_text(installed_version, this_version);
    if (!x11::display_available()) {
        std::cout << question << "\n(no display to ask on: kept)\n" << std::flush;
        return Quit{};
    }
    if (zenity::ask_yes_no_cancel(install_plan::caption, question) != zenity_dialog::Answer::Yes) return Quit{};
    auto installed = xdg_install::install();
    if (installed) return Installed{std::move(*installed)};
    zenity::show_notice(install_plan::caption, install_plan::failure_text(installed.error().message()));
    return RunOnce{};
}

void start_installed(const std::filesystem::path& exe) {
    // A session of its own: the installed copy outlives the terminal this one was started from.
    // The standard streams are handed on, so the console shows its pairing banner.
    platform::ChildSignals attributes(POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    platform::close_all_but_standard_streams(&actions);
    std::string path = exe.string();
    char* argv[] = {path.data(), const_cast<char*>("--serve"), nullptr};
    pid_t pid = 0;
    (void)posix_spawn(&pid, path.c_str(), &actions, attributes.get(), argv, environ);
    posix_spawn_file_actions_destroy(&actions);
}

Result<void> uninstall() {
    auto removed = xdg_install::uninstall();
    if (!removed) return std::move(removed).error();
    auto dir = xdg_install::install_dir();
    auto config = platform::config_dir();
    std::cout << install_plan::linux_uninstall_done_text(
                     dir ? path_to_utf8(*dir) : std::string(install_plan::folder_name),
                     config ? path_to_utf8(*config / install_plan::folder_name / "config.json") : "config.json", *removed)
              << std::flush;
    return ok();
}

} // namespace corvane::installation
