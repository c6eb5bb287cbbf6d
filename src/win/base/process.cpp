// Starting programs on Windows. Every system tool starts from the system folder: started by
// bare name, Windows would look in this program's own folder and in the current folder first,
// and a copy run from Downloads would start whatever "shutdown.exe" lies beside it.
#include "base/platform.hpp"

#include "win/base/process.hpp"
#include "win/base/wide.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::win {

Result<std::wstring> system_folder() {
    wchar_t folder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return Error(last_error("GetSystemDirectoryW"));
    std::wstring path(folder, length);
    if (path.back() == L'\\') path.pop_back();
    return path;
}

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

namespace {

// A process attribute list that lets a child inherit the given handles and no other handle this
// process holds (the open log file, sockets).
class InheritOnly {
public:
    static Result<std::unique_ptr<InheritOnly>> make(std::vector<HANDLE> handles) {
        std::unique_ptr<InheritOnly> made(new InheritOnly(std::move(handles)));
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        made->storage_.resize(size);
        if (!InitializeProcThreadAttributeList(made->list(), 1, 0, &size))
            return Error(last_error("InitializeProcThreadAttributeList"));
        made->initialised_ = true;
        // The list keeps pointing at `handles_`, which lives as long as it does.
        if (!UpdateProcThreadAttribute(made->list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, made->handles_.data(),
                                       made->handles_.size() * sizeof(HANDLE), nullptr, nullptr))
            return Error(last_error("UpdateProcThreadAttribute"));
        return made;
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly() {
        if (initialised_) DeleteProcThreadAttributeList(list());
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    bool initialised_ = false;
};

} // namespace

} // namespace corvane::win

namespace corvane::platform {
namespace {

using win::quote_argument;

bool names_a_folder(std::wstring_view program) { return program.find_first_of(L"\\/:") != std::wstring_view::npos; }

// The full path a program name starts from: a bare name lies in the system folder ("cmd" is
// "cmd.exe" there); a name with a folder stands as given.
Result<std::wstring> program_path(const std::string& program) {
    std::wstring name = win::widen(program);
    if (name.empty()) return Error("no program name");
    if (names_a_folder(name)) return name;
    auto folder = win::system_folder();
    if (!folder) return folder.error();
    std::wstring path = *folder + L"\\" + name;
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

namespace {

// Where a shell command starts: the user's profile folder, or (null) this program's current one.
std::wstring home_folder() {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"USERPROFILE", buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(buffer, length);
}

// Reads what the pipe holds now, keeping at most `keep` bytes in all and reading at most
// `budget` bytes; false once every writer has closed it.
bool read_available(HANDLE pipe, std::string& kept, std::size_t keep, std::size_t budget) {
    char buffer[4096];
    while (budget > 0) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) return true;
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>({available, sizeof buffer, budget}));
        if (!ReadFile(pipe, buffer, want, &got, nullptr) || got == 0) return false;
        kept.append(buffer, std::min<std::size_t>(got, keep - kept.size()));
        budget -= got;
    }
    return true;
}

// Collects the command's error output until the command itself ends. A program it started in
// the background ("start notepad") holds its own copy of the pipe for as long as it runs, so
// the end of the pipe says nothing about the end of the command.
std::string read_until_exit(HANDLE pipe, HANDLE process, std::size_t keep) {
    constexpr std::size_t per_look = 1 << 20;
    std::string kept;
    bool open = true;
    for (;;) {
        if (open) open = read_available(pipe, kept, keep, per_look);
        if (WaitForSingleObject(process, open ? 20 : INFINITE) == WAIT_OBJECT_0) break;
    }
    if (open) read_available(pipe, kept, keep, per_look); // what it wrote just before it ended
    return kept;
}

} // namespace

Result<ShellExit> run_shell(const std::string& command) {
    auto path = program_path("cmd");
    if (!path) return path.error();
    // The text after /C is the command line the interpreter runs: running it is the job here.
    std::wstring line = quote_argument(*path) + L" /C " + win::widen(command);

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return Error(win::last_error("CreatePipe"));
    win::HandleGuard reading(read_end);
    auto writing = std::make_unique<win::HandleGuard>(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return Error(win::last_error("CreateFileW NUL"));
    win::HandleGuard nul_guard(nul);

    auto inherited = win::InheritOnly::make({nul, write_end});
    if (!inherited) return std::move(inherited).error();
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul;
    si.StartupInfo.hStdOutput = nul;
    si.StartupInfo.hStdError = write_end;
    si.lpAttributeList = (*inherited)->list();
    std::wstring home = home_folder();
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(path->c_str(), line.data(), nullptr, nullptr, TRUE,
                                  CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                  home.empty() ? nullptr : home.c_str(), &si.StartupInfo, &pi);
    DWORD start_error = GetLastError();
    if (!started) return Error(win::system_error_text(start_error));
    win::HandleGuard process(pi.hProcess), thread(pi.hThread);
    writing.reset(); // the pipe ends once the command and its children have closed their copies

    ShellExit exit;
    exit.error_output = read_until_exit(read_end, pi.hProcess, shell_error_keep);
    DWORD code = 0;
    if (!GetExitCodeProcess(pi.hProcess, &code)) return Error(win::last_error("GetExitCodeProcess"));
    exit.code = static_cast<std::int32_t>(code);
    return exit;
}

Result<std::uint32_t> launch_browser(const std::string& url) {
    return run_and_wait("cmd", {"/C", "start", "", url});
}

} // namespace corvane::platform

namespace corvane::win {
namespace {

// Inheritable copies of this process's standard handles (those it has), closed when dropped.
struct StandardStreams {
    HANDLE handles[3] = {};
    std::vector<HANDLE> owned;

    StandardStreams() {
        const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 3; ++i) {
            HANDLE h = GetStdHandle(which[i]);
            HANDLE copy = nullptr;
            if (h && h != INVALID_HANDLE_VALUE &&
                DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
                handles[i] = copy;
                owned.push_back(copy);
            }
        }
    }
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;
    ~StandardStreams() {
        for (HANDLE h : owned) CloseHandle(h);
    }
};

} // namespace

Result<void> start_and_leave(const std::wstring& path, Launch launch) {
    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    DWORD flags = launch.hidden_console ? CREATE_NO_WINDOW : 0;
    std::optional<StandardStreams> streams;
    if (launch.share_standard_streams) streams.emplace();
    std::unique_ptr<InheritOnly> inherited;
    bool inherit = streams && !streams->owned.empty();
    if (inherit) {
        // Only the three streams are handed on.
        auto made = InheritOnly::make(streams->owned);
        if (!made) return std::move(made).error();
        inherited = std::move(*made);
        info.lpAttributeList = inherited->list();
        info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        info.StartupInfo.hStdInput = streams->handles[0];
        info.StartupInfo.hStdOutput = streams->handles[1];
        info.StartupInfo.hStdError = streams->handles[2];
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(path.c_str(), launch.command_line.data(), nullptr, nullptr, inherit, flags, nullptr,
                                  launch.folder.empty() ? nullptr : launch.folder.c_str(), &info.StartupInfo, &pi);
    DWORD failure = GetLastError();
    if (!started) return Error("CreateProcessW: " + system_error_text(failure));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok();
}

} // namespace corvane::win
