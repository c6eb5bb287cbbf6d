#include "linux/input/keysyms.hpp"

#include "base/text.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <utility>

namespace corvane::keys {
namespace {

constexpr std::pair<std::uint16_t, std::uint32_t> vk_keysyms[] = {
    // Modifiers.
    {0x10, XKB_KEY_Shift_L}, {0x11, XKB_KEY_Control_L}, {0x12, XKB_KEY_Alt_L}, {0x5B, XKB_KEY_Super_L},
    // Named keys.
    {0x08, XKB_KEY_BackSpace}, {0x09, XKB_KEY_Tab},   {0x0D, XKB_KEY_Return}, {0x1B, XKB_KEY_Escape},
    {0x20, XKB_KEY_space},     {0x21, XKB_KEY_Prior}, {0x22, XKB_KEY_Next},   {0x23, XKB_KEY_End},
    {0x24, XKB_KEY_Home},      {0x25, XKB_KEY_Left},  {0x26, XKB_KEY_Up},     {0x27, XKB_KEY_Right},
    {0x28, XKB_KEY_Down},      {0x2E, XKB_KEY_Delete},
    // The punctuation keys of a US keyboard, by their unshifted character.
    {0xBA, XKB_KEY_semicolon}, {0xBB, XKB_KEY_equal}, {0xBC, XKB_KEY_comma}, {0xBD, XKB_KEY_minus},
    {0xBE, XKB_KEY_period}, {0xBF, XKB_KEY_slash}, {0xC0, XKB_KEY_grave}, {0xDB, XKB_KEY_bracketleft},
    {0xDC, XKB_KEY_backslash}, {0xDD, XKB_KEY_bracketright}, {0xDE, XKB_KEY_apostrophe},
    // Media and volume keys.
    {0xAD, XKB_KEY_XF86AudioMute}, {0xAE, XKB_KEY_XF86AudioLowerVolume}, {0xAF, XKB_KEY_XF86AudioRaiseVolume},
    {0xB0, XKB_KEY_XF86AudioNext}, {0xB1, XKB_KEY_XF86AudioPrev}, {0xB3, XKB_KEY_XF86AudioPlay},
};

constexpr std::uint16_t vk_f1 = 0x70, vk_f12 = 0x7B;
constexpr std::uint32_t unicode_keysym_base = 0x01000000;

} // namespace

std::optional<std::uint32_t> keysym_of_vk(std::uint16_t vk) {
    // The virtual key of a letter is its upper-case character; the key's own keysym is the lower case.
    if (vk >= 'A' && vk <= 'Z') return XKB_KEY_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XKB_KEY_0 + (vk - '0');
    if (vk >= vk_f1 && vk <= vk_f12) return XKB_KEY_F1 + (vk - vk_f1);
    for (const auto& [code, keysym] : vk_keysyms)
        if (code == vk) return keysym;
    return std::nullopt;
}

std::optional<std::uint32_t> keysym_of_char(char32_t c) {
    switch (c) {
    case U'\n':
    case U'\r': return XKB_KEY_Return;
    case U'\t': return XKB_KEY_Tab;
    case U'\b': return XKB_KEY_BackSpace;
    case 0x1B: return XKB_KEY_Escape;
    case 0x7F: return XKB_KEY_Delete;
    default: break;
    }
    if (c < 0x20 || (c >= 0x80 && c < 0xA0)) return std::nullopt;
    // Latin-1 keysyms are the characters themselves; everything above has a Unicode keysym.
    if (c <= 0xFF) return static_cast<std::uint32_t>(c);
    return unicode_keysym_base + static_cast<std::uint32_t>(c);
}

std::vector<std::uint32_t> text_keysyms(std::string_view text) {
    std::vector<std::uint32_t> keysyms;
    auto scalars = utf8_scalars(text);
    keysyms.reserve(scalars.size());
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        // A Windows line break would otherwise press Return twice.
        if (scalars[i] == U'\n' && i > 0 && scalars[i - 1] == U'\r') continue;
        if (auto keysym = keysym_of_char(scalars[i])) keysyms.push_back(*keysym);
    }
    return keysyms;
}

} // namespace corvane::keys
