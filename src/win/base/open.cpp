// Opening a URL, document or program with its registered handler. The shell is asked directly
// rather than through "cmd /C start": the command interpreter would parse the target again,
// where &, | or " in a URL could start a second program.
#include "base/platform.hpp"

#include "base/text.hpp"
#include "win/base/wide.hpp"

#include <fmt/format.h>
#include <objbase.h>
#include <shellapi.h>

namespace corvane::platform {

namespace {
// The shell puts a URL into its handler's command line as it stands, between double quotes: a
// double quote in it ends the argument there (and what follows goes to the browser as more
// arguments), a space splits it for handlers registered without quotes. Neither may stand in a
// URL as it is; escaped, they mean the same to the browser.
std::string escaped_for_handler(const std::string& target) {
    if (target.find("://") == std::string::npos) return target; // a document or program name
    std::string out;
    for (unsigned char c : target) {
        if (c <= 0x20 || c == '"' || c == 0x7F) out += fmt::format("%{:02X}", c);
        else out += static_cast<char>(c);
    }
    return out;
}
} // namespace

Result<void> open_with_default_handler(const std::string& target) {
    std::wstring file = win::widen(escaped_for_handler(target));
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
