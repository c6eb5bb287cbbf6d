#include "linux/wayland/keymap.hpp"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace corvane::wayland {
namespace {

// A key of the US keyboard: its evdev code, its keysym, and its keysym with Shift (0 for none).
struct UsKey {
    std::uint32_t key;
    std::uint32_t plain;
    std::uint32_t shifted;
};

constexpr UsKey us_keys[] = {
    {KEY_GRAVE, '`', '~'}, {KEY_1, '1', '!'}, {KEY_2, '2', '@'}, {KEY_3, '3', '#'}, {KEY_4, '4', '$'},
    {KEY_5, '5', '%'}, {KEY_6, '6', '^'}, {KEY_7, '7', '&'}, {KEY_8, '8', '*'}, {KEY_9, '9', '('},
    {KEY_0, '0', ')'}, {KEY_MINUS, '-', '_'}, {KEY_EQUAL, '=', '+'},
    {KEY_Q, 'q', 'Q'}, {KEY_W, 'w', 'W'}, {KEY_E, 'e', 'E'}, {KEY_R, 'r', 'R'}, {KEY_T, 't', 'T'},
    {KEY_Y, 'y', 'Y'}, {KEY_U, 'u', 'U'}, {KEY_I, 'i', 'I'}, {KEY_O, 'o', 'O'}, {KEY_P, 'p', 'P'},
    {KEY_LEFTBRACE, '[', '{'}, {KEY_RIGHTBRACE, ']', '}'}, {KEY_BACKSLASH, '\\', '|'},
    {KEY_A, 'a', 'A'}, {KEY_S, 's', 'S'}, {KEY_D, 'd', 'D'}, {KEY_F, 'f', 'F'}, {KEY_G, 'g', 'G'},
    {KEY_H, 'h', 'H'}, {KEY_J, 'j', 'J'}, {KEY_K, 'k', 'K'}, {KEY_L, 'l', 'L'},
    {KEY_SEMICOLON, ';', ':'}, {KEY_APOSTROPHE, '\'', '"'},
    {KEY_Z, 'z', 'Z'}, {KEY_X, 'x', 'X'}, {KEY_C, 'c', 'C'}, {KEY_V, 'v', 'V'}, {KEY_B, 'b', 'B'},
    {KEY_N, 'n', 'N'}, {KEY_M, 'm', 'M'}, {KEY_COMMA, ',', '<'}, {KEY_DOT, '.', '>'}, {KEY_SLASH, '/', '?'},
    {KEY_SPACE, ' ', 0},
    {KEY_ESC, XKB_KEY_Escape, 0}, {KEY_BACKSPACE, XKB_KEY_BackSpace, 0}, {KEY_TAB, XKB_KEY_Tab, 0},
    {KEY_ENTER, XKB_KEY_Return, 0}, {KEY_DELETE, XKB_KEY_Delete, 0}, {KEY_HOME, XKB_KEY_Home, 0},
    {KEY_END, XKB_KEY_End, 0}, {KEY_PAGEUP, XKB_KEY_Prior, 0}, {KEY_PAGEDOWN, XKB_KEY_Next, 0},
    {KEY_LEFT, XKB_KEY_Left, 0}, {KEY_UP, XKB_KEY_Up, 0}, {KEY_RIGHT, XKB_KEY_Right, 0},
    {KEY_DOWN, XKB_KEY_Down, 0},
    {KEY_F1, XKB_KEY_F1, 0}, {KEY_F2, XKB_KEY_F2, 0}, {KEY_F3, XKB_KEY_F3, 0}, {KEY_F4, XKB_KEY_F4, 0},
    {KEY_F5, XKB_KEY_F5, 0}, {KEY_F6, XKB_KEY_F6, 0}, {KEY_F7, XKB_KEY_F7, 0}, {KEY_F8, XKB_KEY_F8, 0},
    {KEY_F9, XKB_KEY_F9, 0}, {KEY_F10, XKB_KEY_F10, 0}, {KEY_F11, XKB_KEY_F11, 0}, {KEY_F12, XKB_KEY_F12, 0},
    {KEY_LEFTSHIFT, XKB_KEY_Shift_L, 0}, {KEY_LEFTCTRL, XKB_KEY_Control_L, 0}, {KEY_LEFTALT, XKB_KEY_Alt_L, 0},
    {KEY_LEFTMETA, XKB_KEY_Super_L, 0},
    // The media keys, where keyboards that have them put them: the compositor's bindings know them there.
    {KEY_MUTE, XKB_KEY_XF86AudioMute, 0}, {KEY_VOLUMEDOWN, XKB_KEY_XF86AudioLowerVolume, 0},
    {KEY_VOLUMEUP, XKB_KEY_XF86AudioRaiseVolume, 0}, {KEY_NEXTSONG, XKB_KEY_XF86AudioNext, 0},
    {KEY_PLAYPAUSE, XKB_KEY_XF86AudioPlay, 0}, {KEY_PREVIOUSSONG, XKB_KEY_XF86AudioPrev, 0},
};

// The modifier keys: the real modifier each holds (named as XKB names them) and its bit.
struct ModifierKey {
    std::uint32_t key;
    const char* modifier;
    std::uint32_t bit;
};

constexpr ModifierKey modifier_keys[] = {
    {KEY_LEFTSHIFT, "Shift", 1u << 0}, {KEY_LEFTCTRL, "Control", 1u << 2},
    {KEY_LEFTALT, "Mod1", 1u << 3},    {KEY_LEFTMETA, "Mod4", 1u << 6},
};

// The keys of an XKB keymap have codes 8 to 255 (X programs, through XWayland, take no others);
// the protocol sends them less 8.
constexpr std::uint32_t xkb_code_offset = 8;
constexpr std::uint32_t highest_key = 255 - xkb_code_offset;

bool on_us_keyboard(std::uint32_t key) {
    return std::any_of(std::begin(us_keys), std::end(us_keys), [key](const UsKey& k) { return k.key == key; });
}

// The codes free for other keysyms, the highest first: away from the keys keyboards commonly have.
const std::vector<std::uint32_t>& spare_codes() {
    static const std::vector<std::uint32_t> codes = [] {
        std::vector<std::uint32_t> free;
        for (std::uint32_t key = highest_key; key >= 1; --key)
            if (!on_us_keyboard(key)) free.push_back(key);
        return free;
    }();
    return codes;
}

std::optional<Stroke> us_stroke(std::uint32_t keysym) {
    for (const auto& k : us_keys) {
        if (k.plain == keysym) return Stroke{k.key, false};
        if (k.shifted != 0 && k.shifted == keysym) return Stroke{k.key, true};
    }
    return std::nullopt;
}

std::string key_name(std::uint32_t key) { return fmt::format("<K{}>", key); }

// A keysym as XKB's text format takes it: a number (names are not needed, and every keysym has one).
std::string keysym_text(std::uint32_t keysym) { return fmt::format("{:#x}", keysym); }

void append_key(std::string& out, std::uint32_t key, std::uint32_t plain, std::uint32_t shifted) {
    if (shifted == 0)
        out += fmt::format("    key {} {{ type = \"ONE_LEVEL\", symbols[Group1] = [ {} ] }};\n", key_name(key),
                           keysym_text(plain));
    else
        out += fmt::format("    key {} {{ type = \"TWO_LEVEL\", symbols[Group1] = [ {}, {} ] }};\n", key_name(key),
                           keysym_text(plain), keysym_text(shifted));
}

} // namespace

std::uint32_t shift_key() { return KEY_LEFTSHIFT; }

std::uint32_t modifier_bit(std::uint32_t key) {
    for (const auto& m : modifier_keys)
        if (m.key == key) return m.bit;
    return 0;
}

std::size_t Keymap::spare_keys() { return spare_codes().size(); }

Keymap::Keymap(std::span<const std::uint32_t> extras) {
    for (auto keysym : extras) {
        if (extras_.size() == spare_keys()) break;
        if (us_stroke(keysym) || std::find(extras_.begin(), extras_.end(), keysym) != extras_.end()) continue;
        extras_.push_back(keysym);
    }
}

std::optional<Stroke> Keymap::stroke_of(std::uint32_t keysym) const {
    if (auto stroke = us_stroke(keysym)) return stroke;
    auto found = std::find(extras_.begin(), extras_.end(), keysym);
    if (found == extras_.end()) return std::nullopt;
    return Stroke{spare_codes()[static_cast<std::size_t>(found - extras_.begin())], false};
}

std::string Keymap::text() const {
    std::vector<std::uint32_t> keys;
    for (const auto& k : us_keys) keys.push_back(k.key);
    keys.insert(keys.end(), spare_codes().begin(), spare_codes().begin() + static_cast<std::ptrdiff_t>(extras_.size()));
    std::sort(keys.begin(), keys.end());

    std::string out = "xkb_keymap {\n";
    out += fmt::format("xkb_keycodes \"corvane\" {{\n    minimum = {};\n    maximum = 255;\n", xkb_code_offset);
    for (auto key : keys) out += fmt::format("    {} = {};\n", key_name(key), key + xkb_code_offset);
    out += "};\n";
    // The key types and modifier actions every keyboard's keymap has, from the compositor's own XKB
    // files: XWayland keeps the keymap it had when a new one declares no virtual modifiers, and a short
    // hand-written set of them made XWayland 22.1 crash.
    out += "xkb_types \"corvane\" { include \"complete\" };\n";
    out += "xkb_compatibility \"corvane\" { include \"complete\" };\n";
    out += "xkb_symbols \"corvane\" {\n";
    for (const auto& k : us_keys) append_key(out, k.key, k.plain, k.shifted);
    for (std::size_t i = 0; i < extras_.size(); ++i) append_key(out, spare_codes()[i], extras_[i], 0);
    for (const auto& m : modifier_keys)
        out += fmt::format("    modifier_map {} {{ {} }};\n", m.modifier, key_name(m.key));
    out += "};\n};\n";
    return out;
}

Batch next_batch(std::span<const std::uint32_t> in_use, std::span<const std::uint32_t> keysyms,
                 std::size_t spare_keys) {
    Batch batch{{in_use.begin(), in_use.end()}, 0, false};
    auto has = [&batch](std::uint32_t keysym) {
        return us_stroke(keysym) || std::find(batch.extras.begin(), batch.extras.end(), keysym) != batch.extras.end();
    };
    for (auto keysym : keysyms) {
        if (!has(keysym)) {
            if (batch.extras.size() >= spare_keys) {
                // What has a key is typed first; the keys are given other keysyms only before a stretch.
                if (batch.count > 0) break;
                batch.extras.clear();
                batch.replaces = !in_use.empty();
            }
            batch.extras.push_back(keysym);
        }
        ++batch.count;
    }
    return batch;
}

} // namespace corvane::wayland
