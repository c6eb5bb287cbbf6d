#include "linux/x11/keys.hpp"

#include "base/text.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <utility>

namespace corvane::x11 {
namespace {

constexpr std::pair<std::uint16_t, std::uint32_t> vk_keysyms[] = {
    // Modifiers.
    {0x10, XK_Shift_L}, {0x11, XK_Control_L}, {0x12, XK_Alt_L}, {0x5B, XK_Super_L},
    // Named keys.
    {0x08, XK_BackSpace}, {0x09, XK_Tab},  {0x0D, XK_Return}, {0x1B, XK_Escape}, {0x20, XK_space},
    {0x21, XK_Prior},     {0x22, XK_Next}, {0x23, XK_End},    {0x24, XK_Home},   {0x25, XK_Left},
    {0x26, XK_Up},        {0x27, XK_Right}, {0x28, XK_Down},  {0x2E, XK_Delete},
    // The punctuation keys of a US keyboard, by their unshifted character.
    {0xBA, XK_semicolon}, {0xBB, XK_equal}, {0xBC, XK_comma}, {0xBD, XK_minus}, {0xBE, XK_period},
    {0xBF, XK_slash}, {0xC0, XK_grave}, {0xDB, XK_bracketleft}, {0xDC, XK_backslash}, {0xDD, XK_bracketright},
    {0xDE, XK_apostrophe},
    // Media and volume keys.
    {0xAD, XF86XK_AudioMute}, {0xAE, XF86XK_AudioLowerVolume}, {0xAF, XF86XK_AudioRaiseVolume},
    {0xB0, XF86XK_AudioNext}, {0xB1, XF86XK_AudioPrev}, {0xB3, XF86XK_AudioPlay},
};

constexpr std::uint16_t vk_f1 = 0x70, vk_f12 = 0x7B;
constexpr std::uint32_t unicode_keysym_base = 0x01000000;

} // namespace

std::optional<std::uint32_t> keysym_of_vk(std::uint16_t vk) {
    // The virtual key of a letter is its upper-case character; the key's own keysym is the lower case.
    if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
    if (vk >= vk_f1 && vk <= vk_f12) return XK_F1 + (vk - vk_f1);
    for (const auto& [code, keysym] : vk_keysyms)
        if (code == vk) return keysym;
    return std::nullopt;
}

std::optional<std::uint32_t> keysym_of_char(char32_t c) {
    switch (c) {
    case U'\n':
    case U'\r': return XK_Return;
    case U'\t': return XK_Tab;
    case U'\b': return XK_BackSpace;
    case 0x1B: return XK_Escape;
    case 0x7F: return XK_Delete;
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

} // namespace corvane::x11
