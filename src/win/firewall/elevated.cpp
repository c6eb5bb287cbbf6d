#include "win/firewall/elevated.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "firewall/verdict.hpp"
#include "win/base/process.hpp"
#include "win/base/wide.hpp"
#include <objbase.h>

#include <shellapi.h>

namespace corvane::win::firewall {

Result<std::uint32_t> run_netsh_elevated(const std::vector<std::string>& args) {
    auto folder = system_folder();
    if (!folder) return folder.error();
    // Named in full: the shell searches nowhere for it.
    std::wstring netsh = *folder + L"\\netsh.exe";
    std::wstring parameters;
    for (const auto& arg : args) {
        if (!parameters.empty()) parameters += L' ';
        parameters += quote_argument(widen(arg));
    }
    log::info(log::main_target, "asking Windows to run netsh as administrator", {{"args", narrow(parameters)}});
    // The shell's "runas" may call into COM on this thread, which it wants single-threaded.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = netsh.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder->c_str();
    info.nShow = SW_HIDE;
    BOOL started = ShellExecuteExW(&info);
    DWORD error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!started) {
        if (error == ERROR_CANCELLED) return Error(corvane::firewall::declined_text);
        return Error("ShellExecuteExW runas: " + system_error_text(error));
    }
    // A start handed to a process already running gives no handle: its outcome is not known.
    if (!info.hProcess) return std::uint32_t{0};
    HandleGuard process(info.hProcess);
    auto wait_ms = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(elevated_wait).count());
    if (WaitForSingleObject(info.hProcess, wait_ms) != WAIT_OBJECT_0) return Error("netsh did not finish in time");
    DWORD code = 0;
    if (!GetExitCodeProcess(info.hProcess, &code)) return Error(last_error("GetExitCodeProcess"));
    return static_cast<std::uint32_t>(code);
}

Result<void> run_steps_elevated(const std::vector<std::vector<std::string>>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto code = run_netsh_elevated(steps[i]);
        auto failed = !code ? std::move(code).error()
                      : *code != 0 ? Error("netsh exited with " + platform::describe_exit_code(*code))
                                   : std::optional<Error>();
        if (!failed) continue;
        // Only the removal of blocking rules comes before the rule is added.
        if (i > 0)
            return std::move(*failed).context("the rules that blocked Corvane were removed, but its own rule was not "
                                              "added");
        return *failed;
    }
    return ok();
}

} // namespace corvane::win::firewall
