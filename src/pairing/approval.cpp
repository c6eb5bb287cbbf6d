#include "pairing/approval.hpp"

#include "base/platform.hpp"
#include "base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace corvane {
namespace {

// Characters a name may not carry into the question: line breaks and quoting characters; NUL,
// which ends the text for the system's message box; and the bidirectional embedding, override
// and isolate controls, which can make the rest of the sentence read backwards.
bool dropped(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'"' || c == U'\\' || c == 0 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// What the program's own face drops besides: the other control characters (C0, DEL, C1), the
// bidirectional marks, and the zero-width characters, which would make a name look like another or
// like nothing at all.
bool hidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF;
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

} // namespace

std::string sanitize(std::string_view name) {
    std::u32string kept;
    for (char32_t c : utf8_scalars(name)) {
        if (kept.size() == 40) break;
        if (!dropped(c)) kept += c;
    }
    if (std::all_of(kept.begin(), kept.end(), is_white_space)) return "A phone";
    std::string out;
    for (char32_t c : kept) append_utf8(out, c);
    return out;
}

std::string face_name(std::string_view name) {
    std::string visible;
    for (char32_t c : utf8_scalars(name))
        if (!hidden(c)) append_utf8(visible, c);
    return sanitize(visible);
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
