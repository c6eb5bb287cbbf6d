// Opening a URL, document or program with its registered handler. The shell is asked directly
// rather than through "cmd /C start": the command interpreter would parse the target again,
// where &, | or " in a URL could start a second program.
#include "base/platform.hpp"

#include "base/text.hpp"
#include "win/base/wide.hpp"

#include <objbase.h>
#include <shellapi.h>

namespace corvane::platform {

Result<void> open_with_default_handler(const std::string& target) {
    std::wstring file = win::widen(target);
    if (file.empty()) return Error("start " + quote_text(target) + " failed with nothing to open");
    // Some handlers are COM objects that need an apartment on the calling thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = nullptr; // the handler's default action, as "start" uses
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    BOOL opened = ShellExecuteExW(&info);
    DWORD error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!opened) return Error("start " + quote_text(target) + " failed with " + win::system_error_text(error));
    return ok();
}

Result<void> open_application(const std::string& name) { return open_with_default_handler(name); }

} // namespace corvane::platform
