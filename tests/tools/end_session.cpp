// Ends the user's session as far as the top-level windows of one class are concerned: asks each
// with WM_QUERYENDSESSION and, where it agrees, tells it WM_ENDSESSION, as Windows does at log off.
// Prints "query N" with the answer and "ended" once the window has handled (or left with) the end.
#include "win/base/wide.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: end_session CLASS\n");
        return 2;
    }
    auto cls = corvane::win::widen(argv[1]);
    HWND window = FindWindowW(cls.c_str(), nullptr);
    if (!window) {
        std::fprintf(stderr, "no window of class %s\n", argv[1]);
        return 1;
    }
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10000, &answer);
    std::printf("query %d\n", static_cast<int>(answer));
    std::fflush(stdout);
    if (!answer) return 0;
    // The window's handler may not return: its process ends inside it, as the system allows.
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 20000, &answer);
    std::printf("ended\n");
    return 0;
}
