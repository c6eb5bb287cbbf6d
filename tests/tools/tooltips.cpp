// Prints the text of every tooltip window on the screen now, one per line (UTF-8), so tests can
// read what the notification area shows: an icon's tip while the pointer rests on it, and the
// balloons of its notices. The text is asked for with WM_GETTEXT, which the system carries across
// processes.
#include "win/base/wide.hpp"

#include <cstdio>
#include <string>

namespace {

BOOL CALLBACK print_tooltip(HWND window, LPARAM) {
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    if (lstrcmpiW(cls, L"tooltips_class32") != 0 || !IsWindowVisible(window)) return TRUE;
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &copied);
    if (copied) std::printf("%s\n", corvane::win::narrow(text).c_str());
    return TRUE;
}

} // namespace

int main() {
    EnumWindows(print_tooltip, 0);
    return 0;
}
