// The question a copy that is not the installed one asks when it starts, and what follows it.
#include "install/installation.hpp"

#include "base/file_io.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "install/install_plan.hpp"
#include "win/base/process.hpp"
#include "win/base/wide.hpp"
#include "win/install/setup.hpp"

namespace corvane::installation {
namespace {

int show(const std::string& text, UINT style) {
    return MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(install_plan::caption).c_str(), style);
}

} // namespace

bool running_installed() { return win::setup::running_installed(); }

FirstRunOutcome offer_install() {
    constexpr UINT question = MB_YESNOCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND;
    static_assert(question == 0x10043);
    int answer = show(install_plan::question_text(), question);
    // The close box and Esc answer Cancel too.
    if (answer == IDCANCEL) return Quit{};
    if (answer == IDNO) return RunOnce{};
    auto installed = win::setup::install();
    if (installed) return Installed{std::move(*installed)};
    constexpr UINT notice = MB_ICONINFORMATION | MB_SETFOREGROUND;
    static_assert(notice == 0x10040);
    show(install_plan::failure_text(installed.error().message()), notice);
    return RunOnce{};
}

bool installed_exists() {
    auto dir = win::setup::install_dir();
    std::error_code ec;
    return dir && std::filesystem::exists(*dir / install_plan::installed_name, ec);
}

bool installed_is_this_program() {
    auto dir = win::setup::install_dir();
    auto running = platform::current_exe();
    if (!dir || !running) return false;
    auto installed = read_file(*dir / install_plan::installed_name);
    auto self = read_file(*running);
    return installed && self && *installed == *self;
}

void tell_already_installed(std::string_view version) {
    constexpr UINT notice = MB_ICONINFORMATION | MB_SETFOREGROUND;
    show(install_plan::already_installed_text(version), notice);
}

FirstRunOutcome offer_replace(std::string_view installed_version, std::string_view this_version) {
    // Yes is the default, as in the install question: the person has just started this copy to have it.
    constexpr UINT question = MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND;
    if (show(install_plan::replace_question_text(installed_version, this_version), question) != IDYES) return Quit{};
    auto installed = win::setup::install();
    if (installed) return Installed{std::move(*installed)};
    show(install_plan::failure_text(installed.error().message()), MB_ICONINFORMATION | MB_SETFOREGROUND);
    return RunOnce{};
}

void start_installed(const std::filesystem::path& exe) {
    win::Launch launch{win::quote_argument(exe.wstring()) + L" --serve", true, false, {}};
    (void)win::start_and_leave(exe.wstring(), std::move(launch));
}

Result<void> uninstall() {
    auto removed = win::setup::uninstall();
    // Started from Settings > Apps, the program has no console to report to.
    if (!removed) {
        show(install_plan::uninstall_failure_text(removed.error().message()), MB_ICONWARNING | MB_SETFOREGROUND);
        return std::move(removed).error();
    }
    auto dir = win::setup::install_dir();
    auto config = platform::config_dir();
    show(install_plan::uninstall_done_text(dir ? path_to_utf8(*dir) : std::string(install_plan::folder_name),
                                           config ? path_to_utf8(*config / install_plan::folder_name / "config.json")
                                                  : std::string("config.json"),
                                           *removed),
         MB_ICONINFORMATION | MB_SETFOREGROUND);
    win::setup::remove_install_folder_later();
    return ok();
}

} // namespace corvane::installation
