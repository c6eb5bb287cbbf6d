/*
 * Both conversions call the system twice, first to measure and then to fill a string of exactly
 * that size. The error helpers build on narrow, so their texts are UTF-8.
 */
#include "win/base/wide.hpp"

namespace corvane::win {

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    // The flag makes one bad sequence fail the whole call, so callers cannot tell invalid text
    // from empty text. With an explicit length, n counts no terminator.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string system_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    // No insert arguments are passed, so placeholders such as %1 must stay as they are.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    // On an English system, code 5 becomes "Access is denied (os error 5)".
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty()) return "system error " + std::to_string(code);
    return narrow(text) + " (os error " + std::to_string(code) + ")";
}

std::string last_error(std::string_view call) {
    // Read before any string is built, since later calls may overwrite it.
    DWORD code = GetLastError();
    return std::string(call) + ": " + system_error_text(code);
}

} // namespace corvane::win
