// A Windows program that uses the clipboard as other applications do, for the clipboard bridge's
// end-to-end tests. Commands, one per line on standard input, each answered with one line:
//   text TEXT                  puts the text (UTF-8 on the line) as Unicode text
//   burst TEXT TEXT ...        puts each word in turn, one opening of the clipboard each
//   exclude TEXT               the text with "ExcludeClipboardContentFromMonitorProcessing", as
//                              password managers mark a secret
//   history 0|1 TEXT           the text with "CanIncludeInClipboardHistory" holding 0 or 1
//   clear                      empties the clipboard
//   image                      a one-pixel bitmap (CF_DIB) alone
//   empty                      a Unicode text of no characters
//   long N                     N code units of "0123456789" repeated, with no NUL after them
//   hold TEXT                  puts the text, then keeps the clipboard open until "release"
//   release                    closes the clipboard held by "hold"
//   png                        prints the data of the "PNG" format in hexadecimal, or "none"
//   seq                        prints the clipboard's sequence number
//   quit
// Answers: "ok", "error CALL CODE", or the value asked for. Prints "ready" first.
#include "win/base/wide.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string failure(const char* call) { return std::string("error ") + call + " " + std::to_string(GetLastError()); }

// The clipboard is opened for a window, as applications do: under Wine, openers without a window
// do not keep each other out.
HWND owner = nullptr;

// Other programs (Wine's clipboard manager among them) open the clipboard for a moment after
// every change: wait for them, as applications do.
bool open_clipboard() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (OpenClipboard(owner)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string place(UINT format, const void* bytes, std::size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return failure("GlobalAlloc");
    std::memcpy(GlobalLock(memory), bytes, size);
    GlobalUnlock(memory);
    if (!SetClipboardData(format, memory)) {
        GlobalFree(memory);
        return failure("SetClipboardData");
    }
    return "ok";
}

std::string place_text(const std::wstring& text) {
    return place(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

std::string place_marker(const wchar_t* name, DWORD value) {
    UINT format = RegisterClipboardFormatW(name);
    if (!format) return failure("RegisterClipboardFormatW");
    return place(format, &value, sizeof value);
}

// Replaces the clipboard's content with what `fill` places, in one opening; keeps it open when
// asked to.
template <class Fill>
std::string replace(Fill fill, bool keep_open = false) {
    if (!open_clipboard()) return failure("OpenClipboard");
    std::string result = EmptyClipboard() ? fill() : failure("EmptyClipboard");
    if (!keep_open) CloseClipboard();
    return result;
}

std::string one_pixel_bitmap() {
    struct {
        BITMAPINFOHEADER header;
        DWORD pixel;
    } dib{};
    dib.header.biSize = sizeof dib.header;
    dib.header.biWidth = 1;
    dib.header.biHeight = 1;
    dib.header.biPlanes = 1;
    dib.header.biBitCount = 32;
    dib.header.biCompression = BI_RGB;
    dib.pixel = 0x00FF8000;
    return place(CF_DIB, &dib, sizeof dib);
}

std::string long_text(std::size_t units) {
    std::wstring text(units, L'0');
    for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<wchar_t>(L'0' + i % 10);
    // Exactly the characters, without the NUL that text normally ends with.
    return place(CF_UNICODETEXT, text.data(), units * sizeof(wchar_t));
}

std::string png_data() {
    UINT format = RegisterClipboardFormatW(L"PNG");
    if (!open_clipboard()) return failure("OpenClipboard");
    std::string out = "none";
    if (HANDLE data = GetClipboardData(format)) {
        const auto* bytes = static_cast<const unsigned char*>(GlobalLock(data));
        out.clear();
        for (SIZE_T i = 0, n = GlobalSize(data); bytes && i < n; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
            out += hex;
        }
        GlobalUnlock(data);
    }
    CloseClipboard();
    return out;
}

std::string rest_of(std::istringstream& words) {
    std::string rest;
    std::getline(words >> std::ws, rest);
    return rest;
}

} // namespace

int main() {
    using corvane::win::widen;
    owner = CreateWindowExW(0, L"STATIC", L"clipboard_tool", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (!owner) {
        say(failure("CreateWindowExW"));
        return 1;
    }
    say("ready");
    bool holding = false;
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit") break;
        if (command == "text") {
            auto text = widen(rest_of(words));
            say(replace([&] { return place_text(text); }));
        } else if (command == "burst") {
            std::string result = "ok";
            for (std::string word; words >> word && result == "ok";) {
                auto text = widen(word);
                result = replace([&] { return place_text(text); });
            }
            say(result);
        } else if (command == "exclude") {
            auto text = widen(rest_of(words));
            say(replace([&] {
                auto placed = place_text(text);
                return placed == "ok" ? place_marker(L"ExcludeClipboardContentFromMonitorProcessing", 0) : placed;
            }));
        } else if (command == "history") {
            DWORD value = 0;
            words >> value;
            auto text = widen(rest_of(words));
            say(replace([&] {
                auto placed = place_text(text);
                return placed == "ok" ? place_marker(L"CanIncludeInClipboardHistory", value) : placed;
            }));
        } else if (command == "clear") {
            say(replace([] { return std::string("ok"); }));
        } else if (command == "image") {
            say(replace(one_pixel_bitmap));
        } else if (command == "empty") {
            say(replace([] { return place_text(L""); }));
        } else if (command == "long") {
            std::size_t units = 0;
            words >> units;
            say(replace([&] { return long_text(units); }));
        } else if (command == "hold") {
            // The change is made and the clipboard closed first, so that the change counts however
            // the system counts changes; then it is opened again and kept.
            auto text = widen(rest_of(words));
            auto placed = replace([&] { return place_text(text); });
            if (placed == "ok" && !open_clipboard()) placed = failure("OpenClipboard");
            holding = placed == "ok";
            say(placed);
        } else if (command == "release") {
            say(holding && CloseClipboard() ? "ok" : failure("CloseClipboard"));
            holding = false;
        } else if (command == "png") {
            say(png_data());
        } else if (command == "seq") {
            say(std::to_string(GetClipboardSequenceNumber()));
        } else {
            say("error unknown command " + command);
        }
    }
    if (holding) CloseClipboard();
    return 0;
}
