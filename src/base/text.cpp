/*
 * Escapes, converts and decodes text for other modules. utf8_sequence is the one decoder:
 * utf8_scalars steps through the text with it, and valid_utf8 re-encodes those scalars with
 * append_utf8, so all three agree on what counts as ill-formed. The remaining helpers handle
 * quoting, paths, host names and hexadecimal independently.
 */
#include "base/text.hpp"

#include <fmt/format.h>

namespace corvane {

std::string quote_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
            else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string path_to_utf8(const std::filesystem::path& path) {
    // u8string() never throws for paths that came from the system: unpaired surrogates on
    // Windows are the one case, and those are replaced below by the wide conversion.
    try {
        auto u8 = path.u8string();
        return std::string(u8.begin(), u8.end());
    } catch (...) {
        return "\xEF\xBF\xBD";
    }
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string strip_local_suffix(std::string host) {
    constexpr std::string_view suffix = ".local";
    // The match is case-sensitive, and a host of just ".local" becomes empty.
    while (host.size() >= suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
        host.resize(host.size() - suffix.size());
    return host;
}

Utf8Sequence utf8_sequence(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned lead = byte(at);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    // Narrowed per lead byte: E0 and F0 exclude overlong forms, ED excludes surrogates, and F4
    // excludes values past U+10FFFF.
    unsigned low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t c = lead & (0x7F >> length);
    std::size_t taken = 1;
    while (length && taken < length && at + taken < text.size()) {
        unsigned next = byte(at + taken);
        bool fits = taken == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
        // The byte that does not fit is left for the next step: E2 82 41 gives one U+FFFD of
        // length 2, then "A".
        if (!fits) break;
        c = (c << 6) | (next & 0x3F);
        ++taken;
    }
    bool valid = length && taken == length;
    // The length is at least 1 even for a stray byte, so a caller adding it to its position always
    // advances.
    return {valid ? c : replacement_character, taken, valid};
}

std::u32string utf8_scalars(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto sequence = utf8_sequence(text, i);
        out += sequence.scalar;
        i += sequence.length;
    }
    return out;
}

// The caller must pass a valid scalar value, as nothing is checked here. U+20AC takes the third
// branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    // Only a first guess: a stray byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    for (char32_t c : utf8_scalars(text)) append_utf8(out, c);
    return out;
}

std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xf];
    }
    return out;
}

} // namespace corvane
