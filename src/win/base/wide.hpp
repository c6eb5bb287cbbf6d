// UTF-8 / UTF-16 conversion and system error texts for the Win32 layer.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace corvane::win {

/// UTF-8 to UTF-16; invalid input gives an empty string.
std::wstring widen(std::string_view text);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);
/// The system's message for an error code, without the trailing line break.
std::string system_error_text(DWORD code);
/// "{call}: {system text of GetLastError()}".
std::string last_error(std::string_view call);

/// Closes a kernel handle when it goes out of scope.
class HandleGuard {
public:
    explicit HandleGuard(HANDLE h = nullptr) : h_(h) {}
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    ~HandleGuard() {
        if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

} // namespace corvane::win
