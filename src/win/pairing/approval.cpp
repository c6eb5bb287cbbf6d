#include "win/pairing/approval_prompt.hpp"

#include "win/base/wide.hpp"


namespace corvane::win::approval {
namespace {

constexpr UINT_PTR guard_timer = 1;
// No is the default button: Return or space pressed into the box says No.
constexpr UINT default_flag = MB_DEFBUTTON2;
constexpr int default_button = IDNO;

// The box this thread shows. The hooks and the timer run on this thread, inside MessageBoxW.
struct Prompt {
    Withdrawal* withdrawal = nullptr;
    HWND box = nullptr;
    bool guarding = false;
};
thread_local Prompt* current = nullptr;

bool is_message_box(HWND window) {
    wchar_t name[16] = {};
    return GetClassNameW(window, name, 16) > 0 && std::wstring_view(name) == L"#32770";
}

bool is_user_input(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message > WM_MOUSEMOVE && message <= WM_MOUSELAST) ||
           (message >= WM_NCLBUTTONDOWN && message <= WM_NCXBUTTONDBLCLK);
}

void set_buttons_enabled(HWND box, bool enabled) {
    for (int id : {IDYES, IDNO})
        if (HWND button = GetDlgItem(box, id)) EnableWindow(button, enabled);
}

void CALLBACK end_guard(HWND box, UINT, UINT_PTR, DWORD) {
    KillTimer(box, guard_timer);
    if (!current) return;
    current->guarding = false;
    set_buttons_enabled(box, true);
    // The focus goes back to the default button, which disabling took it from (Wine's box no
    // longer names its default by then).
    if (HWND button = GetDlgItem(box, default_button))
        SendMessageW(box, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
}

// Sees the box as it is first activated (its buttons are made by then): starts the guard and
// tells the withdrawal how to close it.
LRESULT CALLBACK on_cbt(int code, WPARAM wparam, LPARAM lparam) {
    auto window = reinterpret_cast<HWND>(wparam);
    if (code == HCBT_ACTIVATE && current && !current->box && is_message_box(window)) {
        current->box = window;
        current->guarding = true;
        set_buttons_enabled(window, false);
        SetTimer(window, guard_timer, static_cast<UINT>(input_guard.count()), end_guard);
        // No is the answer that ends the box; the caller knows the question was withdrawn.
        current->withdrawal->set_closer(
            [window] { PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0); });
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

bool yes_is_chosen(HWND box) {
    HWND yes = GetDlgItem(box, IDYES);
    return yes && (GetFocus() == yes || LOWORD(SendMessageW(box, DM_GETDEFID, 0, 0)) == IDYES);
}

// Typing meant for another window never says Yes: no letter answers (a dialog takes a button's
// letter without Alt), and Return and space do nothing while Yes has the focus, so Tab then
// Return, as a form or an editor takes them, answers nothing. Yes is a click, or Alt+Y (the
// letter Windows underlines), which typing text does not make.
void keep_typing_from_saying_yes(HWND box, MSG& msg) {
    constexpr LPARAM alt_held = LPARAM{1} << 29;
    constexpr LPARAM repeated = LPARAM{1} << 30;
    switch (msg.message) {
    case WM_CHAR:
    case WM_DEADCHAR:
    case WM_SYSCHAR:
    case WM_SYSDEADCHAR: msg.message = WM_NULL; return;
    case WM_SYSKEYDOWN:
        if ((msg.wParam == 'Y' || msg.wParam == 'N') && (msg.lParam & alt_held)) {
            int answer = msg.wParam == 'Y' ? IDYES : IDNO;
            if (!(msg.lParam & repeated))
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
            msg.message = WM_NULL;
        }
        return;
    case WM_KEYDOWN:
    case WM_KEYUP:
        if ((msg.wParam == VK_RETURN || msg.wParam == VK_SPACE) && yes_is_chosen(box)) msg.message = WM_NULL;
        return;
    default: return;
    }
}

// Drops every key and click the box's thread takes from its queue while the guard lasts; after
// it, keeps typing from answering Yes.
LRESULT CALLBACK on_message(int code, WPARAM wparam, LPARAM lparam) {
    auto* msg = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && wparam == PM_REMOVE && current && current->box) {
        if (current->guarding && is_user_input(msg->message)) msg->message = WM_NULL;
        else if (!current->guarding) keep_typing_from_saying_yes(current->box, *msg);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Hooks of this thread only, removed when the box is gone.
class ThreadHooks {
public:
    explicit ThreadHooks(Prompt& prompt) {
        current = &prompt;
        cbt_ = SetWindowsHookExW(WH_CBT, on_cbt, nullptr, GetCurrentThreadId());
        messages_ = SetWindowsHookExW(WH_GETMESSAGE, on_message, nullptr, GetCurrentThreadId());
    }
    ThreadHooks(const ThreadHooks&) = delete;
    ThreadHooks& operator=(const ThreadHooks&) = delete;
    ~ThreadHooks() {
        if (messages_) UnhookWindowsHookEx(messages_);
        if (cbt_) UnhookWindowsHookEx(cbt_);
        current = nullptr;
    }
    bool ok() const { return cbt_ && messages_; }

private:
    HHOOK cbt_ = nullptr;
    HHOOK messages_ = nullptr;
};

} // namespace

Decision ask_approval(const ApprovalQuestion& question, Withdrawal& withdrawal) {
    if (withdrawal.withdrawn()) return Decision::Denied;
    // A text that cannot be converted shows as empty; widen() gives "" for invalid UTF-8.
    auto text = widen(approval_text(question));
    auto caption = widen(approval_caption);
    constexpr UINT style = MB_YESNO | default_flag | MB_ICONQUESTION | MB_SYSTEMMODAL | MB_SETFOREGROUND;
    static_assert(style == 0x11124);
    Prompt prompt{&withdrawal};
    int answer = 0;
    {
        ThreadHooks hooks(prompt);
        // Without the guard a stray key could answer: the phone pairs by PIN instead.
        if (!hooks.ok()) return Decision::NoAnswer;
        answer = MessageBoxW(nullptr, text.c_str(), caption.c_str(), style);
        withdrawal.clear_closer();
    }
    return answer == IDYES && !withdrawal.withdrawn() ? Decision::Approved : Decision::Denied;
}

} // namespace corvane::win::approval
