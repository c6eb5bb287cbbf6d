// A program with one top-level window, for tests of the focused and running applications:
//   titled_window TITLE            a visible window with that title ("" for none), in front
//   titled_window --hidden TITLE   a window that is never shown
// Prints "ready" once the window exists; ends when its standard input closes or reads "quit".
// Tests run copies of it under other names (SETUP.EXE, alpha.exe).
#include "win/base/wide.hpp"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

int main(int argc, char** argv) {
    bool hidden = argc == 3 && std::strcmp(argv[1], "--hidden") == 0;
    if (argc != 2 && !hidden) {
        std::fprintf(stderr, "usage: titled_window [--hidden] TITLE\n");
        return 2;
    }
    std::wstring title = corvane::win::widen(argv[argc - 1]);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = L"CorvaneTitledWindow";
    RegisterClassW(&window_class);
    HWND window = CreateWindowExW(0, L"CorvaneTitledWindow", title.c_str(), WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) {
        std::printf("error CreateWindowExW %lu\n", GetLastError());
        return 1;
    }
    if (!hidden) {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
    }
    std::thread input([window] {
        for (std::string line; std::getline(std::cin, line) && line.rfind("quit", 0) != 0;) {}
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    input.join();
    return 0;
}
