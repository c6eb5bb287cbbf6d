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

/// Lower-case hexadecimal of the bytes.
std::string to_hex(const unsigned char* data, std::size_t size);

} // namespace corvane
