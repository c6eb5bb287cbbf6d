// Keys and characters as keysyms, the key symbols X11 and XKB keymaps share: the key names phones
// send (through their Windows virtual keys, so both builds know the same names) and the characters
// of typed text. Pure tables, used by the X11 and the Wayland input alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::keys {

/// The keysym of a Windows virtual key the input module or the media actions use: modifiers,
/// named keys, letters (lower case), digits, US punctuation, media and volume keys.
std::optional<std::uint32_t> keysym_of_vk(std::uint16_t vk);

/// The keysym that types the character: Return for a line break, Tab, BackSpace, Escape and
/// Delete for their control characters, the character itself for Latin-1, a Unicode keysym
/// (0x01000000 + code point) above; nothing for the other control characters.
std::optional<std::uint32_t> keysym_of_char(char32_t c);

/// The keysyms that type the text, in order: CR LF is one Return, invalid UTF-8 becomes U+FFFD.
std::vector<std::uint32_t> text_keysyms(std::string_view text);

} // namespace corvane::keys
