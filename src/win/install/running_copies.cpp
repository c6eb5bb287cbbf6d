#include "win/install/running_copies.hpp"

#include "install/install_plan.hpp"
#include "win/base/wide.hpp"
#include "win/install/setup.hpp"

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <memory>

namespace corvane::win::running_copies {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct Copy {
    DWORD id;
    Handle process;
};

std::optional<std::filesystem::path> image_of(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return std::nullopt;
    path.resize(size);
    return std::filesystem::path(path);
}

bool runs_one_of(HANDLE process, const std::vector<std::filesystem::path>& programs) {
    auto image = image_of(process);
    if (!image) return false;
    for (const auto& program : programs)
        if (setup::same_path(*image, program)) return true;
    return false;
}

std::vector<Copy> find(const std::vector<std::filesystem::path>& programs) {
    std::vector<Copy> found;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        snapshot.release();
        return found;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) continue;
        // Another user's processes cannot be opened with these rights, and are left alone.
        Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                   entry.th32ProcessID));
        if (process && runs_one_of(process.get(), programs)) found.push_back({entry.th32ProcessID, std::move(process)});
    }
    return found;
}

// Asks as `taskkill` without /f does: a WM_CLOSE to each of the process's top-level windows,
// which the program takes as its own Quit. Gives whether it had a window to ask.
bool ask_to_close(const Copy& copy) {
    struct Asking {
        DWORD id;
        bool asked = false;
    } asking{copy.id};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& asking = *reinterpret_cast<Asking*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == asking.id && PostMessageW(window, WM_CLOSE, 0, 0)) asking.asked = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&asking));
    return asking.asked;
}

// Waits for each copy until the deadline; gives those still running.
std::vector<Copy> wait_for_end(std::vector<Copy> copies, std::chrono::steady_clock::time_point deadline) {
    std::vector<Copy> still_running;
    for (auto& copy : copies) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        DWORD wait = static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0));
        if (WaitForSingleObject(copy.process.get(), wait) != WAIT_OBJECT_0) still_running.push_back(std::move(copy));
    }
    return still_running;
}

} // namespace

Result<std::size_t> end(const std::vector<std::filesystem::path>& programs) {
    auto copies = find(programs);
    if (copies.empty()) return std::size_t{0};
    auto count = copies.size();
    bool asked = false;
    for (const auto& copy : copies) asked = ask_to_close(copy) || asked;
    if (asked) copies = wait_for_end(std::move(copies), std::chrono::steady_clock::now() + install_plan::asked_ending_wait);
    // A copy that did not hear (no window, or busy) is ended: it keeps nothing that a sudden end
    // would lose, as every change is saved when made.
    for (auto& copy : copies) TerminateProcess(copy.process.get(), 1);
    copies = wait_for_end(std::move(copies), std::chrono::steady_clock::now() + install_plan::ending_wait -
                                                 install_plan::asked_ending_wait);
    if (copies.empty()) return count;
    std::vector<std::uint32_t> ids;
    for (const auto& copy : copies) ids.push_back(copy.id);
    return Error(install_plan::still_running_text(ids));
}

} // namespace corvane::win::running_copies
