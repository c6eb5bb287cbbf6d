// What installing for the current user writes and runs, as plain data: the question and its
// failure notice, the registry values, the firewall tool's arguments, the shortcut script and
// the delayed removal of the install folder. Paths are UTF-8 text. The Windows layer
// (src/win/install/setup.cpp, src/win/install/first_run.cpp) carries these out.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane::install_plan {

inline constexpr std::string_view caption = "Corvane";
inline constexpr std::string_view publisher = "Corvane";
inline constexpr std::string_view folder_name = "Corvane";
inline constexpr std::string_view installed_name = "Corvane.exe";
inline constexpr std::string_view previous_name = "Corvane.old.exe";
inline constexpr std::string_view run_value_name = "Corvane";
inline constexpr std::string_view run_key = R"(Software\Microsoft\Windows\CurrentVersion\Run)";
inline constexpr std::string_view uninstall_key = R"(Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane)";
/// Below the roaming application-data folder.
inline constexpr std::string_view start_menu_folder = R"(Microsoft\Windows\Start Menu\Programs\Corvane)";
inline constexpr std::string_view shortcut_name = "Corvane.lnk";

/// The install question (Yes installs, No runs once, Cancel quits).
std::string question_text();
/// The same question on a Linux desktop, which has a login autostart and an applications menu
/// where Windows has its Run key, Start menu and Settings > Apps.
std::string linux_question_text();
/// A second start of a downloaded copy while this very version is installed and serves.
std::string already_installed_text(std::string_view version);
/// The question when the installed copy that serves is another version: Yes replaces it.
std::string replace_question_text(std::string_view installed_version, std::string_view this_version);
/// The notice after a failed install, with the error's own message.
std::string failure_text(std::string_view message);

/// How long a running installed copy is given to end before an install or uninstall goes on (on
/// Linux once asked and again once forced; on Windows half once asked, half once forced): it holds
/// the port the new copy needs, and on Windows its files.
inline constexpr std::chrono::milliseconds ending_wait{5000};
/// How much of that a Windows copy is given once asked to close: more than the 3 s its Quit
/// gives the phones to answer their close frames, so that it ends as Quit ends it.
inline constexpr std::chrono::milliseconds asked_ending_wait{4000};
/// Why an install or uninstall could not go on: the installed copy's processes still running.
std::string still_running_text(std::span<const std::uint32_t> process_ids);
/// What the person is told once Corvane is removed: what went, whether a running copy was ended
/// (as Quit ends it: its phones are told), and that the paired phones stay in `config_file`.
std::string uninstall_done_text(std::string_view install_dir, std::string_view config_file, bool ended_running);
/// The same on Linux, for the terminal.
std::string linux_uninstall_done_text(std::string_view install_dir, std::string_view config_file, bool ended_running);
/// The notice after an uninstall that could not remove everything, with the error's own message.
std::string uninstall_failure_text(std::string_view message);

/// One registry value: text (REG_SZ) or a number (REG_DWORD).
struct RegistryValue {
    std::string name;
    std::variant<std::string, std::uint32_t> data;

    bool operator==(const RegistryValue&) const = default;
};

/// The Run key's value: the installed program starts with Windows and serves.
RegistryValue run_value(std::string_view installed_exe);
/// The uninstall key's values, in the order they are written.
std::vector<RegistryValue> uninstall_values(std::string_view installed_exe, std::string_view install_dir);

/// The name of the install's inbound rule.
inline constexpr std::string_view firewall_rule_name = "Corvane";
std::vector<std::string> firewall_add_args(std::string_view installed_exe);
std::vector<std::string> firewall_delete_args();

/// A single-quoted PowerShell literal of the text. PowerShell ends such a literal at any of the
/// single quotation marks it knows (the apostrophe and the typographic ones, U+2018 to U+201B);
/// each is doubled, so no path can end the literal early.
std::string powershell_literal(std::string_view text);
/// The one-line script that makes the Start-menu shortcut to the installed program.
std::string shortcut_script(std::string_view shortcut, std::string_view installed_exe);

/// The environment variable through which the delayed removal receives the folder.
inline constexpr std::string_view removal_variable = "CORVANE_REMOVE_FOLDER";
/// The command interpreter's command (after "/C"): waits 2 seconds, then removes the folder
/// named by `removal_variable` with everything in it. The path itself is never part of the
/// command: cmd would expand "%NAME%" in it even between quotation marks. The expanded value is
/// not expanded again and stands between quotation marks, so spaces, "&", "^" and apostrophes
/// reach rmdir whole.
std::string removal_command();

} // namespace corvane::install_plan
