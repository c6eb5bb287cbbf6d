// A DLL planted beside a downloaded program under the name of a system DLL: once loaded, it
// appends its own path to the file named by PLANTED_DLL_LOG. It exports none of the real DLL's
// functions, so a program that imported them from it would not start either.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t log[MAX_PATH], path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"PLANTED_DLL_LOG", log, MAX_PATH)) return TRUE;
    DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return TRUE;
    std::wstring line(path, length);
    line += L"\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return TRUE;
}
