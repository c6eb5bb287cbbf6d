// Stands in for a system tool (shutdown.exe, rundll32.exe) in tests: appends one line to the
// file named by STAND_IN_LOG - "console window" or "no window" (whether it was given a console
// window on the screen), its own full path, then each argument, separated by tabs, in UTF-8 -
// and exits with the code written in the file named by STAND_IN_EXIT_FILE (decimal or
// 0x-hexadecimal; 0 when there is no such file), so a test can change it between starts. Standing
// in for timeout.exe (which Wine lacks), it first waits the seconds given after "/t".
#include "win/base/wide.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t own[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::string line = GetConsoleWindow() ? "console window\t" : "no window\t";
    line += corvane::win::narrow(std::wstring_view(own, length));
    for (int i = 1; i < argc; ++i) line += "\t" + corvane::win::narrow(argv[i]);
    line += "\n";
    if (const wchar_t* log = _wgetenv(L"STAND_IN_LOG")) {
        if (FILE* out = _wfopen(log, L"ab")) {
            std::fwrite(line.data(), 1, line.size(), out);
            std::fclose(out);
        }
    }
    std::wstring name(own, length);
    if (name.size() >= 12 && _wcsicmp(name.c_str() + name.size() - 12, L"\\timeout.exe") == 0)
        for (int i = 1; i + 1 < argc; ++i)
            if (_wcsicmp(argv[i], L"/t") == 0) Sleep(static_cast<DWORD>(_wtoi(argv[i + 1])) * 1000);
    UINT exit_code = 0;
    if (const wchar_t* name = _wgetenv(L"STAND_IN_EXIT_FILE")) {
        if (FILE* in = _wfopen(name, L"rb")) {
            char text[32] = {};
            std::fread(text, 1, sizeof text - 1, in);
            std::fclose(in);
            exit_code = static_cast<UINT>(std::strtoul(text, nullptr, 0));
        }
    }
    ExitProcess(exit_code);
}
