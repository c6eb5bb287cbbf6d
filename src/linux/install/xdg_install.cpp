#include "linux/install/xdg_install.hpp"

#include "base/file_io.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "install/desktop_entry.hpp"
#include "install/install_plan.hpp"
#include "linux/install/running_copies.hpp"

#include <optional>
#include <system_error>

namespace corvane::xdg_install {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> autostart_entry_path() {
    auto config = platform::config_dir();
    if (!config) return std::nullopt;
    return *config / "autostart" / desktop_entry::file_name;
}

std::optional<fs::path> launcher_entry_path() {
    auto data = platform::local_data_dir();
    if (!data) return std::nullopt;
    return *data / "applications" / desktop_entry::file_name;
}

// The theme icon the entries name: the user's own hicolor theme, which every desktop looks in.
std::optional<fs::path> icon_path() {
    auto data = platform::local_data_dir();
    if (!data) return std::nullopt;
    return *data / "icons" / "hicolor" / "scalable" / "apps" / (std::string(desktop_entry::icon_name) + ".svg");
}

Error failed(const std::error_code& ec, const std::string& what) { return Error(ec.message()).context(what); }

// Copies through a sibling that is then renamed into place: a running installed copy keeps its
// own file, and the new one is complete once it has the name.
Result<void> copy_program(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::path partial = to;
    partial += ".part";
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(partial, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec, ec);
    if (!ec) fs::rename(partial, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        return failed(ec, "copying to " + path_to_utf8(to));
    }
    return ok();
}

Result<void> write_entry(const fs::path& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return failed(ec, "creating " + path_to_utf8(path.parent_path()));
    return with_context(write_file_atomically(path, text), "writing " + path_to_utf8(path));
}

Result<void> register_startup(const std::string& exe) {
    auto path = autostart_entry_path();
    if (!path) return Error("no configuration folder").context("registering startup");
    return with_context(write_entry(*path, desktop_entry::autostart_entry(exe)), "registering startup");
}

// Like the Start-menu shortcut on Windows, the menu entry is a convenience: its failure is ignored.
void add_launcher(const std::string& exe) {
    if (auto path = icon_path()) (void)write_entry(*path, std::string(desktop_entry::icon_svg));
    if (auto path = launcher_entry_path()) (void)write_entry(*path, desktop_entry::launcher_entry(exe));
}

} // namespace

Result<fs::path> install_dir() {
    auto data = platform::local_data_dir();
    if (!data) return Error("no local application data folder");
    return *data / install_plan::folder_name;
}

bool running_installed() {
    auto running = platform::current_exe();
    auto dir = install_dir();
    std::error_code ec;
    return running && dir && fs::equivalent(*running, *dir / desktop_entry::installed_name, ec) && !ec;
}

Result<fs::path> install() {
    auto dir = install_dir();
    if (!dir) return dir.error();
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return failed(ec, "creating " + path_to_utf8(*dir));
    auto running = platform::current_exe();
    if (!running) return std::move(running).error().context("locating this executable");

    auto installed = *dir / desktop_entry::installed_name;
    // The entries hold the path as text, and a desktop reads them as UTF-8.
    auto exe = path_to_utf8(installed);
    if (!is_valid_utf8(installed.native())) return Error("the install folder's path is not UTF-8: " + exe);
    if (!fs::equivalent(*running, installed, ec)) {
        // A copy still serving would keep the port from the one that takes over.
        if (auto ended = running_copies::end(installed); !ended) return ended.error();
        if (auto copied = copy_program(*running, installed); !copied) return copied.error();
    }
    if (auto registered = register_startup(exe); !registered) return registered.error();
    add_launcher(exe);
    return installed;
}

Result<bool> uninstall() {
    Result<std::size_t> ended = std::size_t{0};
    if (auto dir = install_dir()) ended = running_copies::end(*dir / desktop_entry::installed_name);
    std::error_code ignored;
    if (auto path = autostart_entry_path()) fs::remove(*path, ignored);
    if (auto path = launcher_entry_path()) fs::remove(*path, ignored);
    if (auto path = icon_path()) fs::remove(*path, ignored);
    // Linux lets a running program's file go at once: nothing has to wait for this process to end.
    if (auto dir = install_dir()) fs::remove_all(*dir, ignored);
    if (!ended) return std::move(ended).error();
    return *ended > 0;
}

} // namespace corvane::xdg_install
