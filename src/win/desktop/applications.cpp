#include "win/desktop/applications.hpp"

#include "desktop/focus.hpp"
#include "win/base/wide.hpp"

namespace corvane::win::focus {
namespace {

namespace portable = corvane::focus;

// Unicode lower case, the same whatever the user's language.
std::wstring lower(const std::wstring& text) {
    if (text.empty()) return text;
    int size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                             nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0) return text;
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()), out.data(), size,
                  nullptr, nullptr, 0);
    return out;
}

// The full path of the process's executable. Paths longer than MAX_PATH exist (long-path
// aware systems), so the buffer grows until the path fits.
std::optional<std::wstring> image_path(HANDLE process) {
    for (DWORD capacity = MAX_PATH;; capacity *= 2) {
        std::wstring buffer(capacity, L'\0');
        DWORD size = capacity;
        if (QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) return buffer.substr(0, size);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || capacity >= 32768) return std::nullopt;
    }
}

BOOL CALLBACK visit(HWND window, LPARAM param) {
    auto& apps = *reinterpret_cast<portable::AppList*>(param);
    if (!IsWindowVisible(window) || GetWindowTextLengthW(window) <= 0) return TRUE;
    auto app = app_for_window(window);
    if (!app) return TRUE;
    auto key = narrow(lower(widen(app->name)));
    apps.add(std::move(*app), std::move(key));
    return TRUE;
}

} // namespace

std::optional<AppInfo> app_for_window(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == 0) return std::nullopt;
    HandleGuard process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.get() || process.get() == INVALID_HANDLE_VALUE) return std::nullopt;
    auto path = image_path(process.get());
    if (!path) return std::nullopt;
    auto utf8_path = narrow(*path);
    auto name = portable::app_name(utf8_path);
    if (!name) return std::nullopt;
    return AppInfo{std::move(*name), narrow(lower(*path))};
}

std::optional<AppInfo> foreground_app() {
    HWND window = GetForegroundWindow();
    if (!window) return std::nullopt;
    auto app = app_for_window(window);
    if (app) app->bundle.reset();
    return app;
}

std::vector<AppInfo> running_apps() {
    portable::AppList apps;
    // A failed enumeration leaves the windows seen so far, which are listed all the same.
    EnumWindows(visit, reinterpret_cast<LPARAM>(&apps));
    return std::move(apps).sorted();
}

} // namespace corvane::win::focus
