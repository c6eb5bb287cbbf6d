#include "win/install/setup.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "firewall/reading.hpp"
#include "firewall/verdict.hpp"
#include "base/text.hpp"
#include "install/install_plan.hpp"
#include "win/base/process.hpp"
#include "win/base/wide.hpp"
#include "win/firewall/elevated.hpp"
#include "win/install/registry.hpp"
#include "win/install/running_copies.hpp"

#include <system_error>

namespace corvane::win::setup {
namespace {

namespace plan = install_plan;

std::filesystem::path installed_exe_in(const std::filesystem::path& dir) { return dir / plan::installed_name; }

std::wstring wide(std::string_view text) { return widen(text); }

// The installed program, and the copy an earlier install set aside, which may still run.
Result<std::size_t> end_running_copies(const std::filesystem::path& dir) {
    return running_copies::end({installed_exe_in(dir), dir / plan::previous_name});
}

// Lower case as Windows compares file names, with "/" read as "\".
std::wstring comparable(const std::filesystem::path& path) {
    std::wstring text = widen(path_to_utf8(path));
    if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    for (auto& c : text)
        if (c == L'/') c = L'\\';
    return text;
}

// Sets aside an installed copy that may still be running: Windows lets a running program be
// renamed but not replaced. The copy set aside by the install before stays until now. Gives
// whether a copy was set aside.
bool move_previous_aside(const std::filesystem::path& installed, const std::filesystem::path& previous) {
    if (GetFileAttributesW(installed.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    DeleteFileW(previous.c_str());
    return MoveFileExW(installed.c_str(), previous.c_str(), 0) != 0;
}

// Copies this program over the installed one. When the new copy cannot be written, the copy set
// aside goes back: the Run value and the uninstall entry keep pointing at a program that exists.
Result<void> replace_installed(const std::filesystem::path& running, const std::filesystem::path& installed,
                               const std::filesystem::path& previous) {
    bool set_aside = move_previous_aside(installed, previous);
    if (CopyFileW(running.c_str(), installed.c_str(), FALSE)) return ok();
    auto failed = Error(last_error("CopyFileW")).context("copying to " + path_to_utf8(installed));
    if (set_aside) {
        DeleteFileW(installed.c_str()); // whatever part of the copy was written
        if (!MoveFileExW(previous.c_str(), installed.c_str(), MOVEFILE_REPLACE_EXISTING))
            return std::move(failed).context("the installed copy could not be put back (" + last_error("MoveFileExW") + ")");
    }
    return failed;
}

Result<void> register_startup(const std::filesystem::path& exe) {
    auto key = registry::create(wide(plan::run_key));
    if (!key) return std::move(key).error().context("opening the Run key");
    return with_context(registry::set(*key, plan::run_value(path_to_utf8(exe))), "registering startup");
}

Result<void> register_uninstall_entry(const std::filesystem::path& exe, const std::filesystem::path& dir) {
    auto key = registry::create(wide(plan::uninstall_key));
    if (!key) return std::move(key).error().context("opening the uninstall key");
    for (const auto& value : plan::uninstall_values(path_to_utf8(exe), path_to_utf8(dir)))
        if (auto written = registry::set(*key, value); !written) return written;
    return ok();
}

// The install's rule goes when one exists; only a rule the plain delete left (it needs an
// administrator) makes Windows ask. Where the rules cannot be read, the plain delete is all.
void remove_firewall_rule() {
    auto probe = corvane::firewall::make_probe();
    corvane::firewall::remove_rule(
        [&] { return corvane::firewall::has_rule_named(probe->read(""), plan::firewall_rule_name); },
        [] { (void)platform::run_and_wait("netsh", plan::firewall_delete_args()); },
        [] { (void)firewall::run_netsh_elevated(plan::firewall_delete_args()); });
}

// cmd waits, then removes the folder once this process has ended and let go of its files.
void remove_folder_later(const std::filesystem::path& dir) {
    auto system = system_folder();
    if (!system) return;
    // The folder goes by environment variable: cmd would act on a "%" in a path on its command line.
    SetEnvironmentVariableW(wide(plan::removal_variable).c_str(), dir.c_str());
    // Started in the system folder: a working folder inside the install folder would keep it from
    // being removed, and "timeout" is looked up in the working folder first.
    Launch launch{L"cmd.exe /C " + wide(plan::removal_command()), false, true, *system};
    (void)start_and_leave(*system + L"\\cmd.exe", std::move(launch));
}

} // namespace

Result<std::filesystem::path> install_dir() {
    auto local = platform::local_data_dir();
    if (!local) return Error("no local application data folder");
    return *local / plan::folder_name;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return comparable(a) == comparable(b); }

bool running_installed() {
    auto running = platform::current_exe();
    auto dir = install_dir();
    return running && dir && same_path(*running, installed_exe_in(*dir));
}

std::optional<std::filesystem::path> start_menu_shortcut() {
    auto roaming = platform::config_dir();
    if (!roaming) return std::nullopt;
    return *roaming / plan::start_menu_folder / plan::shortcut_name;
}

void create_start_menu_shortcut(const std::filesystem::path& installed_exe) {
    auto shortcut = start_menu_shortcut();
    if (!shortcut) return;
    std::error_code ignored;
    std::filesystem::create_directories(shortcut->parent_path(), ignored);
    auto system = system_folder();
    if (!system) return;
    // Windows PowerShell lives in a folder of its own below the system folder.
    auto powershell = narrow(*system + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
    auto script = plan::shortcut_script(path_to_utf8(*shortcut), path_to_utf8(installed_exe));
    (void)platform::run_and_wait(powershell, {"-NoProfile", "-NonInteractive", "-Command", script});
}

void allow_through_firewall(const std::filesystem::path& installed_exe) {
    // Adding a rule needs an administrator, which an install for the user alone never asks
    // for: this attempt succeeds only where the user is one already. The icon's menu offers it
    // elevated once the program serves and the firewall is seen to stand in the way.
    auto code = platform::run_and_wait("netsh", plan::firewall_add_args(path_to_utf8(installed_exe)));
    if (code && *code == 0) log::info(log::main_target, "firewall rule added");
    else log::info(log::main_target, "no firewall rule was added: that needs an administrator");
}

Result<std::filesystem::path> install() {
    auto dir = install_dir();
    if (!dir) return dir.error();
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    if (ec) return Error(ec.message()).context("creating " + path_to_utf8(*dir));
    auto running = platform::current_exe();
    if (!running) return std::move(running).error().context("locating this executable");

    auto installed = installed_exe_in(*dir);
    if (!same_path(*running, installed)) {
        if (auto ended = end_running_copies(*dir); !ended) return ended.error();
        if (auto copied = replace_installed(*running, installed, *dir / plan::previous_name); !copied)
            return copied.error();
    }
    if (auto registered = register_startup(installed); !registered) return registered.error();
    if (auto registered = register_uninstall_entry(installed, *dir); !registered) return registered.error();
    create_start_menu_shortcut(installed);
    allow_through_firewall(installed);
    return installed;
}

Result<bool> uninstall() {
    auto dir = install_dir();
    auto ended = dir ? end_running_copies(*dir) : Result<std::size_t>(std::size_t{0});
    if (auto run = registry::open(wide(plan::run_key))) RegDeleteValueW(run->get(), wide(plan::run_value_name).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(plan::uninstall_key).c_str());
    if (auto shortcut = start_menu_shortcut()) {
        DeleteFileW(shortcut->c_str());
        RemoveDirectoryW(shortcut->parent_path().c_str()); // only once it is empty
    }
    remove_firewall_rule();
    if (!ended) {
        if (dir) remove_folder_later(*dir);
        return std::move(ended).error();
    }
    return *ended > 0;
}

void remove_install_folder_later() {
    if (auto dir = install_dir()) remove_folder_later(*dir);
}

} // namespace corvane::win::setup
