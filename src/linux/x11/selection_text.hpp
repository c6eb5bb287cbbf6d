// Clipboard text as X programs hand it over (UTF-8 or Latin-1 bytes) and back, held to the
// same limits as the Windows clipboard's text.
#pragma once

#include "desktop/clipboard.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::x11 {

/// The most bytes of UTF-8 text read from another program: no UTF-16 code unit takes more than
/// three of them, so these hold at least `clipboard::max_text_units` units.
inline constexpr std::size_t max_utf8_bytes = 3 * corvane::clipboard::max_text_units;
/// The most bytes of Latin-1 (STRING) text read: one per character.
inline constexpr std::size_t max_latin1_bytes = corvane::clipboard::max_text_units;

/// The text of UTF-8 bytes as a phone gets it: ill-formed stretches become U+FFFD, and then the
/// Windows rule applies (up to the first NUL, at most `clipboard::max_text_units` UTF-16 code
/// units, no text when nothing is left).
std::optional<std::string> text_from_utf8(std::string_view bytes);
/// The same for Latin-1 bytes (the X STRING type).
std::optional<std::string> text_from_latin1(std::string_view bytes);
/// The text as Latin-1 for programs that ask for STRING; characters beyond it become "?".
std::string to_latin1(std::string_view utf8);

} // namespace corvane::x11
