// Prints the foreground window as "HANDLE TITLE" (the handle in hexadecimal), or "none", so
// tests can tell that the focus really moved.
#include "win/base/wide.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

int main() {
    HWND window = GetForegroundWindow();
    if (!window) {
        std::printf("none\n");
        return 0;
    }
    int length = GetWindowTextLengthW(window);
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), length + 1)));
    std::printf("%llx %s\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)),
                corvane::win::narrow(title).c_str());
    return 0;
}
