// Opening a URL, document or program with its registered handler. The shell is asked directly
// rather than through "cmd /C start": the command interpreter would parse the target again,
// where &, | or " in a URL could start a second program.
#include "base/platform.hpp"

#include "base/text.hpp"
#include "desktop/app_lookup.hpp"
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

namespace {

std::optional<std::string> registered_app_path(const std::string& file) {
    std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + win::widen(file);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        wchar_t value[2048];
        DWORD size = sizeof value;
        // REG_EXPAND_SZ comes back expanded.
        if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, value, &size) ==
            ERROR_SUCCESS)
            return win::narrow(value);
    }
    return std::nullopt;
}

std::string folder_of(UINT (*ask)(LPWSTR, UINT)) {
    wchar_t folder[MAX_PATH] = {};
    UINT length = ask(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return win::narrow(std::wstring_view(folder, length));
}

std::vector<std::string> path_entries() {
    std::vector<std::string> entries;
    DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return entries;
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        if (end > start) entries.push_back(win::narrow(std::wstring_view(path).substr(start, end - start)));
        start = end + 1;
    }
    return entries;
}

app_lookup::Places system_places() {
    app_lookup::Places places;
    places.app_path = registered_app_path;
    for (auto folder : {folder_of(GetSystemDirectoryW), folder_of(GetWindowsDirectoryW)})
        if (!folder.empty()) places.system_folders.push_back(folder);
    places.path_entries = path_entries();
    if (auto exe = current_exe()) places.own_folder = path_to_utf8(exe->parent_path());
    places.is_file = [](const std::string& path) {
        DWORD attributes = GetFileAttributesW(win::widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    };
    return places;
}

} // namespace

// The shell's own search for a bare name would look in this program's folder first: the name is
// resolved here, and the program found is handed over by its full path.
Result<void> open_application(const std::string& name) {
    auto found = app_lookup::resolve(name, system_places());
    if (!found)
        return Error("start " + quote_text(name) +
                     " failed with no such program in App Paths, the system folders or PATH");
    return open_with_default_handler(*found);
}

} // namespace corvane::platform
