// The notification-area icon on a thread of its own: a hidden top-level window receives the
// icon's clicks, the server's events (posted, never waited for) and the system's polite ends
// (WM_CLOSE from taskkill, the end of the session). Nothing here wakes up while nothing changes.
#include "tray/face.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "base/thread_name.hpp"
#include "firewall/verdict.hpp"
#include "install/install_plan.hpp"
#include "pairing/pairing_page.hpp"
#include "tray/menu_model.hpp"
#include "win/base/wide.hpp"
#include "win/firewall/elevated.hpp"
#include "win/install/registry.hpp"
#include "win/install/setup.hpp"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace corvane::tray {
namespace {

constexpr UINT icon_message = WM_APP + 1;    // the icon's mouse messages
constexpr UINT refresh_message = WM_APP + 2; // the phones changed: the tooltip follows
constexpr UINT notice_message = WM_APP + 3;  // a notice waits in the queue
constexpr UINT icon_id = 1;
constexpr WORD app_icon_resource = 1;
constexpr const wchar_t* window_class = L"CorvaneNotificationIcon";

// Menu commands; a phone's command is its index in the menu's list above `phone_base`.
enum : UINT { cmd_pair = 1, cmd_forget_all, cmd_start, cmd_allow, cmd_network, cmd_log, cmd_quit, phone_base = 1000 };
constexpr std::size_t phones_in_menu_max = 200;

void copy_into(wchar_t* field, std::size_t capacity, const std::string& text) {
    auto wide = win::widen(text);
    lstrcpynW(field, wide.c_str(), static_cast<int>(capacity));
}

// A menu item's text shows "&" as a mnemonic mark and a tab as the start of its shortcut: a
// phone's name shows as it stands.
std::wstring menu_text(const std::string& text) {
    std::wstring out;
    for (wchar_t c : win::widen(text)) {
        if (c == L'&') out += L'&';
        out += c == L'\t' ? L' ' : c;
    }
    return out;
}

class WindowsFace final : public Face {
public:
    explicit WindowsFace(FaceActions actions) : actions_(std::move(actions)) {}

    void start() {
        std::thread([self = this] { self->run(); }).detach();
    }

    void phones_changed() override { post(refresh_message); }

    void notice(const std::string& text) override {
        log::info(log::main_target, "notice: " + text);
        {
            std::lock_guard lock(mutex_);
            // Only the newest few wait: a flood of arrivals cannot grow the queue.
            if (notices_.size() >= 8) notices_.erase(notices_.begin());
            notices_.push_back(text);
        }
        post(notice_message);
    }

    void remove() override {
        std::lock_guard lock(mutex_);
        if (!window_) return;
        auto data = icon_data(0);
        Shell_NotifyIconW(NIM_DELETE, &data);
    }

private:
    void post(UINT message) {
        std::lock_guard lock(mutex_);
        if (window_) PostMessageW(window_, message, 0, 0);
    }

    NOTIFYICONDATAW icon_data(UINT flags) const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window_;
        data.uID = icon_id;
        data.uFlags = flags;
        return data;
    }

    std::string computer_name() {
        return actions_.computer_name();
    }

    std::string current_tooltip() {
        auto tip = tooltip(computer_name(), actions_.connected().size());
        log::debug(log::main_target, "tooltip: " + tip);
        return tip;
    }

    void add_icon() {
        auto data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
        data.uCallbackMessage = icon_message;
        data.hIcon = icon_;
        copy_into(data.szTip, std::size(data.szTip), current_tooltip());
        if (!Shell_NotifyIconW(NIM_ADD, &data))
            log::info(log::main_target, "no notification area to show the icon in (yet)");
    }

    void refresh_tooltip() {
        auto data = icon_data(NIF_TIP);
        copy_into(data.szTip, std::size(data.szTip), current_tooltip());
        Shell_NotifyIconW(NIM_MODIFY, &data);
    }

    void show_notices() {
        std::vector<std::string> waiting;
        {
            std::lock_guard lock(mutex_);
            waiting.swap(notices_);
        }
        for (const auto& text : waiting) {
            auto data = icon_data(NIF_INFO);
            copy_into(data.szInfo, std::size(data.szInfo), text);
            copy_into(data.szInfoTitle, std::size(data.szInfoTitle), "Corvane");
            data.dwInfoFlags = NIIF_INFO;
            Shell_NotifyIconW(NIM_MODIFY, &data);
        }
    }

    static bool starts_with_windows() {
        auto key = win::registry::open(win::widen(install_plan::run_key));
        if (!key) return false;
        auto name = win::widen(install_plan::run_value_name);
        return RegQueryValueExW(key->get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

    static void set_start_with_windows(bool on) {
        auto exe = platform::current_exe();
        auto key = win::registry::create(win::widen(install_plan::run_key));
        if (!exe || !key) return;
        if (on) {
            if (auto set = win::registry::set(*key, install_plan::run_value(path_to_utf8(*exe))); !set)
                log::warn(log::main_target, "Start with Windows: " + set.error().to_string());
        } else {
            RegDeleteValueW(key->get(), win::widen(install_plan::run_value_name).c_str());
        }
        log::info(log::main_target, on ? "starts with Windows" : "no longer starts with Windows");
    }

    // Slow (Windows asks its question, netsh works): on a thread of its own, so the icon answers
    // meanwhile; the outcome comes as a notice.
    void allow_through_firewall() {
        auto watch = actions_.firewall;
        if (!watch || allowing_.exchange(true)) return;
        std::thread([this, watch] {
            auto steps = firewall::allow_steps(watch->current().verdict, watch->program());
            auto done = win::firewall::run_steps_elevated(steps);
            if (!done) log::warn(log::main_target, "allowing phones through the firewall: " + done.error().to_string());
            else log::info(log::main_target, "firewall rule added");
            notice(firewall::outcome_text(done, watch->reread(std::chrono::steady_clock::now())));
            allowing_ = false;
        }).detach();
    }

    static void open_network_settings() {
        if (auto opened = platform::open_with_default_handler(firewall::network_settings_uri); !opened)
            log::warn(log::main_target, "opening the network settings failed: " + opened.error().to_string());
    }

    // The person at the computer wants to pair: PIN pairing that wrong PINs paused goes on.
    void open_pairing_page() {
        if (actions_.resume_pin_pairing) actions_.resume_pin_pairing();
        if (auto opened = open_in_browser(actions_.port); !opened)
            log::warn(log::main_target, "opening the pairing page failed: " + opened.error().to_string());
    }

    static void open_log_folder() {
        auto local = platform::local_data_dir();
        if (!local) return;
        if (auto opened = platform::open_with_default_handler(path_to_utf8(*local / install_plan::folder_name)); !opened)
            log::warn(log::main_target, "opening the log folder failed: " + opened.error().to_string());
    }

    bool ask(const std::string& question) {
        // No is the default: forgetting is the step that cannot be undone.
        constexpr UINT style = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND;
        asking_ = true;
        bool yes = MessageBoxW(window_, win::widen(question).c_str(), win::widen(install_plan::caption).c_str(),
                               style) == IDYES;
        asking_ = false;
        return yes;
    }

    void say_failure(const Error& error) {
        log::error(log::main_target, "forgetting failed: " + error.to_string());
        asking_ = true;
        MessageBoxW(window_, win::widen("The change could not be saved: " + error.message()).c_str(),
                    win::widen(install_plan::caption).c_str(), MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
        asking_ = false;
    }

    void show_menu() {
        auto trusted = actions_.trusted();
        auto phones = phone_items(trusted, actions_.connected());
        if (phones.size() > phones_in_menu_max) phones.resize(phones_in_menu_max);
        for (const auto& phone : phones)
            log::debug(log::main_target, "menu: " + phone.label + (phone.connected ? " (connected)" : ""));

        HMENU phones_menu = CreatePopupMenu();
        for (std::size_t i = 0; i < phones.size(); ++i)
            AppendMenuW(phones_menu, MF_STRING | (phones[i].connected ? MF_CHECKED : MF_UNCHECKED),
                        phone_base + i, menu_text(phones[i].label).c_str());
        if (phones.empty()) AppendMenuW(phones_menu, MF_STRING | MF_GRAYED, 0, win::widen(no_phones_item).c_str());
        AppendMenuW(phones_menu, MF_STRING | (phones.empty() ? MF_GRAYED : 0), cmd_forget_all,
                    win::widen(forget_all_item).c_str());

        // No separators: every item has the same height, which the menu's tests rely on.
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, cmd_pair, win::widen(pair_item).c_str());
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(phones_menu), win::widen(phones_item).c_str());
        if (win::setup::running_installed())
            AppendMenuW(menu, MF_STRING | (starts_with_windows() ? MF_CHECKED : MF_UNCHECKED), cmd_start,
                        win::widen(start_item).c_str());
        if (actions_.firewall) {
            auto offers = firewall::menu_offers(actions_.firewall->current());
            if (offers.allow) AppendMenuW(menu, MF_STRING, cmd_allow, win::widen(firewall::allow_item).c_str());
            if (offers.network_settings)
                AppendMenuW(menu, MF_STRING, cmd_network, win::widen(firewall::network_item).c_str());
        }
        AppendMenuW(menu, MF_STRING, cmd_log, win::widen(log_item).c_str());
        AppendMenuW(menu, MF_STRING, cmd_quit, win::widen(quit_item).c_str());

        POINT at{};
        GetCursorPos(&at);
        // The menu closes when the user clicks elsewhere only if its window is in the foreground.
        SetForegroundWindow(window_);
        UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window_, nullptr);
        PostMessageW(window_, WM_NULL, 0, 0);
        DestroyMenu(menu); // with its submenu
        run_command(chosen, phones);
    }

    void run_command(UINT chosen, const std::vector<PhoneItem>& phones) {
        switch (chosen) {
        case 0: return;
        case cmd_pair: open_pairing_page(); return;
        case cmd_start: set_start_with_windows(!starts_with_windows()); return;
        case cmd_allow: allow_through_firewall(); return;
        case cmd_network: open_network_settings(); return;
        case cmd_log: open_log_folder(); return;
        case cmd_quit: actions_.quit(); return;
        case cmd_forget_all:
            if (ask(forget_all_question(phones.size())))
                if (auto forgotten = actions_.forget_all(); !forgotten) say_failure(forgotten.error());
            refresh_tooltip();
            return;
        default: break;
        }
        if (chosen < phone_base || chosen - phone_base >= phones.size()) return;
        const auto& phone = phones[chosen - phone_base];
        if (!ask(forget_question(phone.name))) return;
        if (auto forgotten = actions_.forget(phone.device_id); !forgotten) say_failure(forgotten.error());
        refresh_tooltip();
    }

    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == taskbar_created_ && taskbar_created_ != 0) {
            log::debug(log::main_target, "the notification area was made anew");
            add_icon(); // Explorer started again: the notification area is new and empty
            return 0;
        }
        switch (message) {
        case icon_message:
            // While a question is open its own loop delivers the clicks: no second menu over it.
            if (asking_) return 0;
            if (LOWORD(lparam) == WM_RBUTTONUP || LOWORD(lparam) == WM_CONTEXTMENU) show_menu();
            else if (LOWORD(lparam) == WM_LBUTTONUP) open_pairing_page();
            return 0;
        case refresh_message: refresh_tooltip(); return 0;
        case notice_message: show_notices(); return 0;
        case WM_CLOSE: // taskkill without /f
            log::info(log::main_target, "asked to close");
            actions_.quit();
            return 0;
        case WM_QUERYENDSESSION: return TRUE;
        case WM_ENDSESSION:
            // Once this returns the system may end the process: the end runs to its finish first.
            if (wparam) {
                log::info(log::main_target, "the session ends");
                actions_.quit_and_wait();
            }
            return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<WindowsFace*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return DefWindowProcW(window, message, wparam, lparam);
        return self->handle(window, message, wparam, lparam);
    }

    void run() {
        platform::name_current_thread("corvane-tray");
        HINSTANCE instance = GetModuleHandleW(nullptr);
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        icon_ = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(app_icon_resource), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        if (!icon_) icon_ = LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = window_proc;
        wc.hInstance = instance;
        wc.hIcon = icon_;
        wc.lpszClassName = window_class;
        RegisterClassExW(&wc);
        // A top-level window, never shown: taskkill and the end of the session reach top-level
        // windows only (a message-only window would hear neither).
        HWND window = CreateWindowExW(0, window_class, L"Corvane notification icon", WS_OVERLAPPED, 0, 0, 0, 0,
                                      nullptr, nullptr, instance, this);
        if (!window) {
            log::warn(log::main_target, "the notification icon is unavailable: " + win::last_error("CreateWindowExW"));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            window_ = window;
        }
        add_icon();
        // Notices given before the window existed (the firewall's at start) wait in the queue.
        show_notices();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    FaceActions actions_;
    std::mutex mutex_;
    HWND window_ = nullptr; // set once by the face's thread
    HICON icon_ = nullptr;
    UINT taskbar_created_ = 0;
    bool asking_ = false; // a question of the menu is open (the face's thread only)
    std::atomic<bool> allowing_{false}; // the firewall's elevated steps run
    std::vector<std::string> notices_;
};

} // namespace

std::shared_ptr<Face> show_face(FaceActions actions) {
    auto face = std::make_shared<WindowsFace>(std::move(actions));
    face->start();
    return face;
}

} // namespace corvane::tray
