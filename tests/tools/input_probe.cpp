// A Windows test tool for the input injector. It opens a window with an edit box, prints every
// keyboard and mouse message its thread receives ("event ..."), and carries out commands read
// from standard input through the real injector thread and WindowsInjector, answering each with
// one line. End-to-end tests drive it under Wine and watch the X server from outside.
//
// Commands (one per line):
//   move_abs X Y | move_rel DX DY | scroll DX DY | click BTN | button BTN down|up
//   text HEX-UTF8 | combo MODS KEY (MODS comma-separated, "-" for none)
//   focus | clear | gettext | getsel | getclip | quit
// Answers: "ok", "error <text>", "timeout", "dropped", "text <hex utf-8>".
#include "base/text.hpp"
#include "input/injector.hpp"
#include "win/base/wide.hpp"
#include "win/input/input.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <fmt/format.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace corvane;
using namespace corvane::input;

constexpr UINT focus_message = WM_APP + 1;
constexpr UINT clear_message = WM_APP + 2;

std::mutex output_mutex;
HWND main_window = nullptr;
HWND edit_box = nullptr;

void say(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::optional<std::string> from_hex(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string edit_text() {
    int length = GetWindowTextLengthW(edit_box);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(edit_box, text.data(), length + 1)));
    return win::narrow(text);
}

// The Windows clipboard's text, to tell a failed copy from a failed export to X.
std::string clipboard_text() {
    if (!OpenClipboard(main_window)) return "";
    std::string text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = win::narrow(chars);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

std::optional<Btn> parse_button(const std::string& name) {
    if (name == "l") return Btn::L;
    if (name == "m") return Btn::M;
    if (name == "r") return Btn::R;
    return std::nullopt;
}

// The command of one input line, or nothing when the line is not an injection.
std::optional<InputCmd> parse_command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "move_abs") {
        double x = 0, y = 0;
        in >> x >> y;
        return MoveAbs{x, y};
    }
    if (verb == "move_rel" || verb == "scroll") {
        std::int32_t dx = 0, dy = 0;
        in >> dx >> dy;
        if (verb == "scroll") return Scroll{dx, dy};
        return MoveRel{dx, dy};
    }
    if (verb == "click" || verb == "button") {
        // Names the phone protocol cannot express go straight to the Windows layer below.
        std::string name, dir;
        in >> name >> dir;
        auto btn = parse_button(name);
        if (!btn) return std::nullopt;
        if (verb == "click") return Click{*btn};
        return Button{*btn, dir == "up" ? Dir::Up : Dir::Down};
    }
    if (verb == "text") {
        std::string hex;
        in >> hex;
        return Text{from_hex(hex).value_or("")};
    }
    if (verb == "combo") {
        std::string mods, key;
        in >> mods >> key;
        Combo combo;
        combo.key = key;
        if (mods != "-") {
            std::istringstream list(mods);
            for (std::string m; std::getline(list, m, ',');) combo.mods.push_back(m);
        }
        return combo;
    }
    return std::nullopt;
}

std::string describe(const ReplyOutcome& outcome) {
    switch (outcome.status) {
    case ReplyStatus::answered: return outcome.result ? "ok" : "error " + outcome.result.error().to_string();
    case ReplyStatus::timed_out: return "timeout";
    case ReplyStatus::sender_dropped: return "dropped";
    case ReplyStatus::cancelled: return "cancelled";
    }
    return "?";
}

// Sends one command through the injector queue and waits for its reply, as a session does.
std::string inject(asio::io_context& io, const InjectorSender& tx, InputCmd cmd) {
    auto done = asio::co_spawn(io, [&tx, cmd = std::move(cmd)]() -> asio::awaitable<std::string> {
        auto [reply, receiver] = ReplyChannel::make();
        InputRequest request(std::move(reply), cmd);
        auto sent = co_await tx.send(std::move(request));
        if (!sent) co_return "error injector unavailable";
        co_return describe(co_await receiver.wait_for(std::chrono::seconds(3)));
    }, asio::use_future);
    return done.get();
}

// Unknown button names never reach an InputCmd; the Windows layer is asked directly.
std::string direct_button(const std::string& line) {
    std::istringstream in(line);
    std::string verb, name, dir;
    in >> verb >> name >> dir;
    auto result = verb == "click" ? win::input::click(name) : win::input::button(name, dir != "up");
    return result ? "ok" : "error " + result.error().to_string();
}


void serve_commands(const InjectorSender& tx) {
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    std::thread runtime([&] { io.run(); });
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "quit") break;
        if (line == "focus") {
            SendMessageW(main_window, focus_message, 0, 0);
            say("ok");
        } else if (line == "clear") {
            SendMessageW(main_window, clear_message, 0, 0);
            say("ok");
        } else if (line == "gettext") {
            auto text = edit_text();
            say("text " + to_hex(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
        } else if (line == "getsel") {
            DWORD start = 0, end = 0;
            SendMessageW(edit_box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            say(fmt::format("sel {} {}", start, end));
        } else if (line == "getclip") {
            auto text = clipboard_text();
            say("text " + to_hex(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
        } else if (auto cmd = parse_command(line)) {
            say(inject(io, tx, std::move(*cmd)));
        } else if (line.rfind("click ", 0) == 0 || line.rfind("button ", 0) == 0) {
            say(direct_button(line));
        } else {
            say("error unknown probe command");
        }
    }
    work.reset();
    io.stop();
    runtime.join();
    PostMessageW(main_window, WM_CLOSE, 0, 0);
}

void report_input(const MSG& msg) {
    auto wheel = [&](const char* name) { say(fmt::format("event {} {}", name, GET_WHEEL_DELTA_WPARAM(msg.wParam))); };
    switch (msg.message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: say(fmt::format("event keydown {:#04x}", msg.wParam)); break;
    case WM_KEYUP: case WM_SYSKEYUP: say(fmt::format("event keyup {:#04x}", msg.wParam)); break;
    case WM_CHAR: say(fmt::format("event char {:#06x}", msg.wParam)); break;
    case WM_LBUTTONDOWN: say("event lbuttondown"); break;
    case WM_LBUTTONUP: say("event lbuttonup"); break;
    case WM_RBUTTONDOWN: say("event rbuttondown"); break;
    case WM_RBUTTONUP: say("event rbuttonup"); break;
    case WM_MBUTTONDOWN: say("event mbuttondown"); break;
    case WM_MBUTTONUP: say("event mbuttonup"); break;
    case WM_MOUSEWHEEL: wheel("wheel"); break;
    case WM_MOUSEHWHEEL: wheel("hwheel"); break;
    default: break;
    }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case focus_message:
        SetForegroundWindow(hwnd);
        SetFocus(edit_box);
        return 0;
    case clear_message:
        SetWindowTextW(edit_box, L"");
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

bool open_window() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = L"CorvaneInputProbe";
    if (!RegisterClassW(&window_class)) return false;
    // The top half is the edit box; the bottom half is plain window for wheel and button tests.
    main_window = CreateWindowExW(0, L"CorvaneInputProbe", L"Corvane input probe", WS_POPUP | WS_VISIBLE, 0, 0, 800,
                                  600, nullptr, nullptr, instance, nullptr);
    if (!main_window) return false;
    edit_box = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL,
                               0, 0, 800, 300, main_window, nullptr, instance, nullptr);
    if (!edit_box) return false;
    ShowWindow(main_window, SW_SHOW);
    UpdateWindow(main_window);
    SetForegroundWindow(main_window);
    SetFocus(edit_box);
    return true;
}

} // namespace

int main() {
    if (!open_window()) {
        say("error cannot open the probe window");
        return 1;
    }
    auto injector = spawn(false);
    if (!injector) {
        say("error " + injector.error().to_string());
        return 1;
    }
    std::thread commands([tx = injector->sender] { serve_commands(tx); });
    say("ready");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        report_input(msg);
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    commands.join();
    return 0;
}
