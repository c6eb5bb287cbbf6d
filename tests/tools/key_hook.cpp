// Prints every key event that reaches the desktop, whoever sent it, as "keydown 0xb3" or
// "keyup 0xb3" (virtual-key codes), through a low-level keyboard hook. Prints "ready" once the
// hook is in place; ends when its standard input closes or reads "quit".
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

LRESULT CALLBACK on_key(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
        std::printf("%s %#04lx\n", up ? "keyup" : "keydown", static_cast<unsigned long>(key->vkCode));
        std::fflush(stdout);
    }
    return CallNextHookEx(nullptr, code, message, data);
}

} // namespace

int main() {
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, on_key, GetModuleHandleW(nullptr), 0);
    if (!hook) {
        std::printf("error SetWindowsHookExW %lu\n", GetLastError());
        return 1;
    }
    DWORD hook_thread = GetCurrentThreadId();
    std::thread input([hook_thread] {
        for (std::string line; std::getline(std::cin, line) && line.rfind("quit", 0) != 0;) {}
        PostThreadMessageW(hook_thread, WM_QUIT, 0, 0);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    UnhookWindowsHookEx(hook);
    input.join();
    return 0;
}
