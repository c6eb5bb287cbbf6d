// Plays Explorer's part when it restarts: "remove CLASS" takes the icon of the window of that class
// out of the notification area (as a notification area that has gone away loses it), and
// "announce" broadcasts "TaskbarCreated", as a new Explorer does.
#include "win/base/wide.hpp"

#include <shellapi.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "remove" && argc == 3) {
        HWND window = FindWindowW(corvane::win::widen(argv[2]).c_str(), nullptr);
        if (!window) return 1;
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window;
        data.uID = 1;
        return Shell_NotifyIconW(NIM_DELETE, &data) ? 0 : 1;
    }
    if (mode == "announce" && argc == 2) {
        UINT message = RegisterWindowMessageW(L"TaskbarCreated");
        return PostMessageW(HWND_BROADCAST, message, 0, 0) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: taskbar_restart remove CLASS | announce\n");
    return 2;
}
