// Starting programs on Windows. Every system tool starts from the system folder: started by
// bare name, Windows would look in this program's own folder and in the current folder first,
// and a copy run from Downloads would start whatever "shutdown.exe" lies beside it.
#include "platform.hpp"

#include "win/wide.hpp"

#include <string_view>

namespace corvane::platform {
namespace {

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged.
std::wstring quote_argument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
        } else if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
            out += c;
            backslashes = 0;
        } else {
            out.append(backslashes, L'\\');
            out += c;
            backslashes = 0;
        }
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

bool names_a_folder(std::wstring_view program) { return program.find_first_of(L"\\/:") != std::wstring_view::npos; }

// The full path a program name starts from: a bare name lies in the system folder ("cmd" is
// "cmd.exe" there); a name with a folder stands as given.
Result<std::wstring> program_path(const std::string& program) {
    std::wstring name = win::widen(program);
    if (name.empty()) return Error("no program name");
    if (names_a_folder(name)) return name;
    wchar_t folder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return Error(win::last_error("GetSystemDirectoryW"));
    std::wstring path(folder, length);
    if (path.back() != L'\\') path += L'\\';
    path += name;
    if (name.find(L'.') == std::wstring::npos) path += L".exe";
    return path;
}

} // namespace

Result<std::uint32_t> run_and_wait(const std::string& program, const std::vector<std::string>& args) {
    auto path = program_path(program);
    if (!path) return path.error();
    std::wstring command = quote_argument(*path);
    for (const auto& a : args) command += L" " + quote_argument(win::widen(a));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // With the application named in full, CreateProcessW searches nowhere. A console tool
    // started from this windowless program would open a console window of its own and take the
    // keyboard focus from the user's application (and the phone's typing with it): it gets none.
    if (!CreateProcessW(path->c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &si, &pi))
        return Error(win::system_error_text(GetLastError()));
    win::HandleGuard process(pi.hProcess), thread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(pi.hProcess, &code)) return Error(win::last_error("GetExitCodeProcess"));
    return static_cast<std::uint32_t>(code);
}

Result<std::uint32_t> launch_browser(const std::string& url) {
    return run_and_wait("cmd", {"/C", "start", "", url});
}

} // namespace corvane::platform
