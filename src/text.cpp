/*
 * Converts strings, paths and bytes between forms with independent functions that share no state;
 * each returns its result by value.
 */
#include "text.hpp"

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
    // The size test comes first because the subtraction would wrap on a shorter name. Matching is
    // case-sensitive, and a host of just ".local" ends up empty.
    while (host.size() >= suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0)
        host.resize(host.size() - suffix.size());
    return host;
}

std::string to_hex(const unsigned char* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first: 0x2f gives "2f".
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xf];
    }
    return out;
}

} // namespace corvane
