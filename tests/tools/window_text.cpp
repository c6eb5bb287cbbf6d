// Prints the texts of the child controls of the top-level window with the given title, one per
// line (UTF-8), so tests can read what a dialog under Wine says. With --disabled first, only the
// controls that are greyed out (a button that takes no input yet). With --focused first, only the
// text of the control that has the keyboard focus in that window's thread.
#include "win/base/wide.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool only_disabled = false;

BOOL CALLBACK collect(HWND child, LPARAM param) {
    auto* texts = reinterpret_cast<std::vector<std::string>*>(param);
    if (only_disabled && IsWindowEnabled(child)) return TRUE;
    int length = GetWindowTextLengthW(child);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(child, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    if (!text.empty()) texts->push_back(corvane::win::narrow(text));
    return TRUE;
}

} // namespace

int main(int argc, char** argv) {
    only_disabled = argc == 3 && std::string(argv[1]) == "--disabled";
    bool focused = argc == 3 && std::string(argv[1]) == "--focused";
    if (argc != 2 && !only_disabled && !focused) {
        std::fprintf(stderr, "usage: window_text [--disabled|--focused] TITLE\n");
        return 2;
    }
    HWND window = FindWindowW(nullptr, corvane::win::widen(argv[argc - 1]).c_str());
    if (!window) return 1;
    if (focused) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus) return 1;
        std::vector<std::string> texts;
        collect(info.hwndFocus, reinterpret_cast<LPARAM>(&texts));
        if (!texts.empty()) std::fputs(texts.front().c_str(), stdout);
        return 0;
    }
    std::vector<std::string> texts;
    EnumChildWindows(window, collect, reinterpret_cast<LPARAM>(&texts));
    for (const auto& text : texts) {
        // Texts may span lines: mark their ends so the reader can split them again.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputs("\n--\n", stdout);
    }
    return 0;
}
