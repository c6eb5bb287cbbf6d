#include "install/install_plan.hpp"

#include "base/text.hpp"
#include "startup/cli.hpp"

namespace corvane::install_plan {

std::string question_text() {
    return "Install Corvane on this computer?\n\n"
           "Yes  -  install it: Corvane starts with Windows and appears in the Start menu. It installs for you "
           "only and never asks for an administrator.\n\n"
           "No  -  just run it once, without installing.\n\n"
           "Cancel  -  neither: Corvane does not start.\n\n"
           "You can remove it later from Settings > Apps.";
}

std::string linux_question_text() {
    return "Install Corvane on this computer?\n\n"
           "Yes  -  install it: Corvane starts when you log in and appears in the applications menu. It installs "
           "for you only and never asks for an administrator.\n\n"
           "No  -  just run it once, without installing.\n\n"
           "Cancel  -  neither: Corvane does not start.\n\n"
           "You can remove it later by starting it with --uninstall.";
}

std::string already_installed_text(std::string_view version) {
    return "Corvane " + std::string(version) +
           " is already installed and running on this computer: there is nothing to install.\n\n"
           "Its pairing page opens in your browser.";
}

std::string replace_question_text(std::string_view installed_version, std::string_view this_version) {
    // The same number on another build: the question still says which is which.
    auto other = std::string(this_version) + (installed_version == this_version ? " (another build)" : "");
    return "Corvane " + std::string(installed_version) + " is installed and running on this computer.\n\n"
           "Yes  -  replace it with this copy, Corvane " + other +
           ": the running Corvane is ended and this one takes its place. Your paired phones are kept.\n\n"
           "No  -  keep Corvane " + std::string(installed_version) + "; its pairing page opens.";
}

std::string failure_text(std::string_view message) {
    return "Corvane could not install itself:\n\n" + std::string(message) + "\n\nIt will run this once instead.";
}

std::string still_running_text(std::span<const std::uint32_t> process_ids) {
    std::string ids;
    for (auto id : process_ids) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    return "the installed Corvane is still running and could not be ended (" +
           std::string(process_ids.size() == 1 ? "process " : "processes ") + ids + ")";
}

std::string uninstall_done_text(std::string_view install_dir, std::string_view config_file, bool ended_running) {
    return "Corvane was removed from this computer.\n\n"
           "Removed: the program (" + std::string(install_dir) + "), its start with Windows, its Start menu "
           "shortcut, its entry in Settings > Apps and its firewall rule." +
           (ended_running ? " The copy that was running was ended, and its phones were told." : "") +
           "\n\nKept: your paired phones, in " + std::string(config_file) +
           ", so that Corvane knows them again if you install it later. Delete that file to forget them too.";
}

std::string linux_uninstall_done_text(std::string_view install_dir, std::string_view config_file,
                                      bool ended_running) {
    return "Corvane was removed.\n"
           "Removed: the program (" + std::string(install_dir) + "), the autostart entry, the applications menu "
           "entry and the icon." +
           (ended_running ? " The copy that was running was ended, and its phones were told." : "") +
           "\nKept: your paired phones, in " + std::string(config_file) +
           ", so that Corvane knows them again if you install it later. Delete that file to forget them too.\n";
}

std::string uninstall_failure_text(std::string_view message) {
    return "Corvane could not remove itself:\n\n" + std::string(message) +
           "\n\nEnd Corvane in the Task Manager and remove it again.";
}

RegistryValue run_value(std::string_view installed_exe) {
    // The quotation marks keep a path with spaces one argument: C:\My Apps\Corvane.exe becomes
    // "C:\My Apps\Corvane.exe" --serve.
    return {std::string(run_value_name), "\"" + std::string(installed_exe) + "\" --serve"};
}

std::vector<RegistryValue> uninstall_values(std::string_view installed_exe, std::string_view install_dir) {
    std::string exe(installed_exe);
    // UninstallString is a command line, so its path is quoted; DisplayIcon and InstallLocation
    // hold the bare paths.
    return {
        {"DisplayName", std::string("Corvane")},
        {"DisplayVersion", std::string(version)},
        {"Publisher", std::string(publisher)},
        {"DisplayIcon", exe},
        {"UninstallString", "\"" + exe + "\" --uninstall"},
        {"InstallLocation", std::string(install_dir)},
        {"NoModify", std::uint32_t{1}},
        {"NoRepair", std::uint32_t{1}},
    };
}

std::vector<std::string> firewall_add_args(std::string_view installed_exe) {
    return {"advfirewall", "firewall", "add", "rule", "name=Corvane", "dir=in", "action=allow",
            "program=" + std::string(installed_exe), "enable=yes", "profile=private"};
}

std::vector<std::string> firewall_delete_args() {
    return {"advfirewall", "firewall", "delete", "rule", "name=Corvane"};
}

std::string powershell_literal(std::string_view text) {
    std::string out = "'";
    // Goes by code point, since the typographic marks take three bytes each in UTF-8. The path
    // C:\It's becomes 'C:\It''s'.
    for (char32_t c : utf8_scalars(text)) {
        bool single_quote = c == U'\'' || (c >= U'\u2018' && c <= U'\u201B');
        append_utf8(out, c);
        if (single_quote) append_utf8(out, c);
    }
    out += "'";
    return out;
}

std::string shortcut_script(std::string_view shortcut, std::string_view installed_exe) {
    // Save() writes the shortcut; the assignments before it change only the object in memory.
    return "$s = (New-Object -ComObject WScript.Shell).CreateShortcut(" + powershell_literal(shortcut) +
           "); $s.TargetPath = " + powershell_literal(installed_exe) +
           "; $s.Description = 'Control this computer from your phone'; $s.Save()";
}

std::string removal_command() {
    // The single & runs rmdir whatever timeout returned.
    return "timeout /t 2 /nobreak >NUL & rmdir /s /q \"%" + std::string(removal_variable) + "%\"";
}

} // namespace corvane::install_plan
