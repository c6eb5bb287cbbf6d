// Small text helpers shared by several modules.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

/// The text in double quotes, with quotes, backslashes and control characters escaped
/// ("\"", "\\", "\n", "\u{1b}"), as error messages echo unknown names.
std::string quote_text(std::string_view text);

/// A path as UTF-8 text; characters that cannot be represented become U+FFFD.
std::string path_to_utf8(const std::filesystem::path& path);
/// A path from UTF-8 text.
std::filesystem::path path_from_utf8(std::string_view text);

/// Removes every trailing ".local", repeatedly ("desk.local.local" gives "desk").
std::string strip_local_suffix(std::string host);

inline constexpr char32_t replacement_character = 0xFFFD;

/// One step through UTF-8 text: the scalar value of the well-formed sequence at `at`, or
/// U+FFFD for the ill-formed stretch there (the longest start of a valid sequence, or one stray
/// byte), with the number of bytes either takes. `at` must be inside the text.
struct Utf8Sequence {
    char32_t scalar;
    std::size_t length;
    bool valid;
};
Utf8Sequence utf8_sequence(std::string_view text, std::size_t at);

/// The Unicode scalar values of UTF-8 text. Each ill-formed stretch (the longest start of a
/// valid sequence, or one stray byte) becomes a single U+FFFD, as Unicode recommends.
std::u32string utf8_scalars(std::string_view text);
/// Appends one scalar value as UTF-8.
void append_utf8(std::string& out, char32_t scalar);
/// The text with every ill-formed stretch replaced by U+FFFD (as `utf8_scalars`).
std::string valid_utf8(std::string_view text);

/// Lower-case hexadecimal of the bytes.
std::string to_hex(const unsigned char* data, std::size_t size);

} // namespace corvane
