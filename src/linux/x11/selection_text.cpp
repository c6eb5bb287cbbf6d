/*
 * Converts clipboard text between UTF-8 or Latin-1 bytes and the program's own strings; both
 * reading functions end in the same UTF-16 step, so one set of limits holds for both.
 */
#include "linux/x11/selection_text.hpp"

#include "base/text.hpp"

namespace corvane::x11 {

std::optional<std::string> text_from_utf8(std::string_view bytes) {
    return clipboard::text_from_utf16(clipboard::to_utf16_with_nul(bytes));
}

std::optional<std::string> text_from_latin1(std::string_view bytes) {
    // Cutting by bytes is exact here, since each Latin-1 byte is one character.
    bytes = bytes.substr(0, max_latin1_bytes);
    std::string utf8;
    utf8.reserve(bytes.size());
    for (unsigned char c : bytes) append_utf8(utf8, c);
    return text_from_utf8(utf8);
}

std::string to_latin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char32_t c : utf8_scalars(utf8)) out += c <= 0xFF ? static_cast<char>(c) : '?';
    return out;
}

} // namespace corvane::x11
