// Holds a file open with no sharing, as a program that has it locked would, until a line (or the
// end) arrives on standard input. Prints "ready" once the file is held.
#include "win/base/wide.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hold_file PATH\n");
        return 2;
    }
    HANDLE file = CreateFileW(corvane::win::widen(argv[1]).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "%s\n", corvane::win::last_error("CreateFileW").c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    std::fgets(line, sizeof line, stdin);
    CloseHandle(file);
    return 0;
}
