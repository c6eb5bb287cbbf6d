#include "pairing/approval.hpp"

#include "base/platform.hpp"
#include "base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace corvane {
namespace {

// Visible characters the name may not carry into the question's sentence, which quotes it.
bool quoting(char32_t c) { return c == U'"' || c == U'\\'; }

// Characters that show as nothing, or that move or reorder the text around them: controls (C0
// with tab and line breaks, DEL, C1), the line and paragraph separators, the bidirectional
// controls and marks, the zero-width and other invisible format characters (Unicode's
// default-ignorable code points, but for the emoji presentation selectors), and the interlinear
// annotation controls. A name with them could look like another name, or like nothing.
bool hidden(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5)
        return true;
    if ((c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E)) return true;
    if ((c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0D) || c == 0xFEFF) return true;
    if (c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFB)) return true;
    return (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr std::size_t shown_max = 40;
constexpr char32_t cut_mark = 0x2026; // "…"

} // namespace

std::string sanitize(std::string_view name) {
    std::u32string shown;
    bool anything_visible = false;
    bool cut = false;
    bool in_hidden_run = false;
    for (char32_t c : utf8_scalars(name)) {
        if (quoting(c)) continue;
        if (hidden(c)) {
            // Each stretch of hidden characters shows as one mark, where it was.
            if (!in_hidden_run) shown += replacement_character;
            in_hidden_run = true;
        } else {
            shown += c;
            in_hidden_run = false;
            anything_visible = anything_visible || !is_white_space(c);
        }
        if (shown.size() > shown_max) {
            cut = true;
            break;
        }
    }
    if (!anything_visible) return "A phone";
    if (cut) {
        shown.resize(shown_max - 1);
        shown += cut_mark;
    }
    std::string out;
    for (char32_t c : shown) append_utf8(out, c);
    return out;
}

std::string forget_hint() {
    // Windows has the icon's menu for it. Elsewhere the option stands on a line of its own: a
    // wrapped line would break it at one of its hyphens.
    if (std::string_view(platform::os_name()) == "windows")
        return "It stays allowed until you forget it in the \u201cPaired phones\u201d menu of the Corvane icon.";
    return "It stays allowed until the paired phones are forgotten, by starting Corvane once with\n--reset-trusted";
}

std::string approval_text(const ApprovalQuestion& q) {
    return fmt::format("{0} wants to control {1}.\n\nAllow it to move the pointer, type, and use the clipboard?\n\n"
                       "Yes also lets it shut down, restart and log off this computer, run macros that open programs "
                       "and web pages{2}, and see which applications are running. {4}\n\n"
                       "\u201c{0}\u201d is the name the phone gives itself; it connects from {3}.",
                       q.phone, q.computer, q.shell ? " and run shell commands" : "", q.address, forget_hint());
}

} // namespace corvane
