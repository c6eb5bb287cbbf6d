#include "win/input/foreground_access.hpp"

#include "win/base/wide.hpp"
#include "win/desktop/applications.hpp"

#include <optional>
#include <vector>

namespace corvane::win::input {
namespace {

using corvane::input::WindowFacts;

// The integrity level (its RID: 0x2000 medium, 0x3000 high, 0x4000 system) of a process's token.
std::optional<DWORD> integrity_of(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
    HandleGuard token(raw);
    DWORD size = 0;
    GetTokenInformation(raw, TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(raw, TokenIntegrityLevel, buffer.data(), size, &size)) return std::nullopt;
    auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data());
    if (!label->Label.Sid || !IsValidSid(label->Label.Sid)) return std::nullopt;
    UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
    if (count == 0) return std::nullopt;
    return *GetSidSubAuthority(label->Label.Sid, count - 1);
}

std::wstring desktop_name(HDESK desktop) {
    wchar_t name[256] = {};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(desktop, UOI_NAME, name, sizeof name - sizeof(wchar_t), &needed)) return {};
    return name;
}

class WindowsForegroundProbe final : public corvane::input::ForegroundProbe {
public:
    WindowsForegroundProbe()
        : own_level_(integrity_of(GetCurrentProcess())),
          own_desktop_(desktop_name(GetThreadDesktop(GetCurrentThreadId()))) {}

    std::uintptr_t foreground_window() override { return reinterpret_cast<std::uintptr_t>(GetForegroundWindow()); }

    // The secure desktop (Winlogon: the lock screen, a UAC prompt) cannot even be opened by a
    // program of the user.
    bool on_users_desktop() override {
        HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
        if (!input) return false;
        auto name = desktop_name(input);
        CloseDesktop(input);
        return own_desktop_.empty() || name.empty() || _wcsicmp(name.c_str(), own_desktop_.c_str()) == 0;
    }

    WindowFacts examine(std::uintptr_t handle) override {
        auto window = reinterpret_cast<HWND>(handle);
        WindowFacts facts;
        if (auto app = win::focus::app_for_window(window)) facts.app = app->name;
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == 0 || pid == GetCurrentProcessId()) return facts;
        HandleGuard process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        // A process that cannot be opened or whose token cannot be read is one above this one.
        auto level = process.get() ? integrity_of(process.get()) : std::nullopt;
        facts.higher = !level || (own_level_ && *level > *own_level_);
        return facts;
    }

private:
    std::optional<DWORD> own_level_;
    std::wstring own_desktop_;
};

} // namespace

std::unique_ptr<corvane::input::ForegroundProbe> make_foreground_probe() {
    return std::make_unique<WindowsForegroundProbe>();
}

} // namespace corvane::win::input
