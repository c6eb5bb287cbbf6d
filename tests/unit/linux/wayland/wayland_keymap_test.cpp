#include "linux/wayland/keymap.hpp"

#include "linux/input/keysyms.hpp"

#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane::wayland {
namespace {

constexpr std::uint32_t evdev_offset = 8;

// The keymap compiled as the compositor compiles it: its key types and modifier actions come from the
// system's XKB files, and nothing from the environment.
class Compiled {
public:
    explicit Compiled(const Keymap& keymap) {
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
        keymap_.reset(xkb_keymap_new_from_string(context_.get(), keymap.text().c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    explicit operator bool() const { return keymap_ != nullptr; }

    /// The keysym the key gives with the modifiers down (their bits, as the `modifiers` request says them).
    std::uint32_t keysym(std::uint32_t key, std::uint32_t modifiers = 0) const {
        std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap_.get()), xkb_state_unref);
        xkb_state_update_mask(state.get(), modifiers, 0, 0, 0, 0, 0);
        return xkb_state_key_get_one_sym(state.get(), key + evdev_offset);
    }
    /// The modifier bits down while the key is, for a compositor that follows the keys.
    std::uint32_t modifiers_of(std::uint32_t key) const {
        std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap_.get()), xkb_state_unref);
        xkb_state_update_key(state.get(), key + evdev_offset, XKB_KEY_DOWN);
        return xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED);
    }
    std::uint32_t bit_of(const char* modifier) const { return 1u << xkb_keymap_mod_get_index(keymap_.get(), modifier); }
    bool names(const char* modifier) const { return xkb_keymap_mod_get_index(keymap_.get(), modifier) != XKB_MOD_INVALID; }
    std::size_t keys() const {
        std::size_t count = 0;
        for (auto code = xkb_keymap_min_keycode(keymap_.get()); code <= xkb_keymap_max_keycode(keymap_.get()); ++code)
            count += xkb_keymap_num_layouts_for_key(keymap_.get(), code) > 0;
        return count;
    }

private:
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context_{nullptr, xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap_{nullptr, xkb_keymap_unref};
};

std::vector<std::uint32_t> keysyms_of(const char* text) { return keys::text_keysyms(text); }

std::uint32_t shift_bit() { return modifier_bit(shift_key()); }

TEST(WaylandKeymap, EveryStrokeTypesItsKeysymOnTheCompiledKeymap) {
    // Printable ASCII is the US keyboard's; the rest goes onto spare keys.
    std::string text;
    for (char c = 0x20; c < 0x7F; ++c) text += c;
    text += "\t\n\b\x1B\x7F" "é€日😀Ω";
    auto keysyms = keysyms_of(text.c_str());
    Keymap keymap(keysyms);
    EXPECT_EQ(keymap.extras(), keysyms_of("é€日😀Ω"));
    Compiled compiled(keymap);
    ASSERT_TRUE(compiled) << keymap.text();
    for (auto keysym : keysyms) {
        auto stroke = keymap.stroke_of(keysym);
        ASSERT_TRUE(stroke) << std::hex << keysym;
        EXPECT_EQ(compiled.keysym(stroke->key, stroke->shift ? shift_bit() : 0), keysym) << std::hex << keysym;
    }
    // Capitals and the US keyboard's shifted characters are their keys inside Shift.
    EXPECT_EQ(keymap.stroke_of('A'), (Stroke{30, true}));
    EXPECT_EQ(keymap.stroke_of('a'), (Stroke{30, false}));
    EXPECT_EQ(keymap.stroke_of('!'), (Stroke{2, true}));
    EXPECT_EQ(keymap.stroke_of(' '), (Stroke{57, false}));
    EXPECT_FALSE(keymap.stroke_of(keysyms_of("ж")[0]));
}

TEST(WaylandKeymap, EveryKeyNameAndModifierIsOnTheUsKeyboard) {
    std::vector<std::uint16_t> vks = {0x10, 0x11, 0x12, 0x5B, 0x08, 0x09, 0x0D, 0x1B, 0x20, 0x21, 0x22, 0x23,
                                      0x24, 0x25, 0x26, 0x27, 0x28, 0x2E, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
                                      0xC0, 0xDB, 0xDC, 0xDD, 0xDE};
    for (std::uint16_t vk = 'A'; vk <= 'Z'; ++vk) vks.push_back(vk);
    for (std::uint16_t vk = '0'; vk <= '9'; ++vk) vks.push_back(vk);
    for (std::uint16_t vk = 0x70; vk <= 0x7B; ++vk) vks.push_back(vk);
    Keymap keymap;
    Compiled compiled(keymap);
    ASSERT_TRUE(compiled) << keymap.text();
    for (auto vk : vks) {
        auto keysym = keys::keysym_of_vk(vk).value();
        auto stroke = keymap.stroke_of(keysym);
        ASSERT_TRUE(stroke) << std::hex << vk;
        // A combination presses the key itself: its own keysym without Shift.
        EXPECT_FALSE(stroke->shift) << std::hex << vk;
        EXPECT_EQ(compiled.keysym(stroke->key), keysym) << std::hex << vk;
    }
}

TEST(WaylandKeymap, ModifierKeysHoldTheModifiersTheirBitsName) {
    Keymap keymap;
    Compiled compiled(keymap);
    ASSERT_TRUE(compiled);
    struct Case {
        std::uint32_t keysym;
        const char* modifier;
    };
    for (auto [keysym, modifier] : {Case{0xffe1, XKB_MOD_NAME_SHIFT}, Case{0xffe3, XKB_MOD_NAME_CTRL},
                                    Case{0xffe9, XKB_MOD_NAME_ALT}, Case{0xffeb, XKB_MOD_NAME_LOGO}}) {
        auto key = keymap.stroke_of(keysym).value().key;
        EXPECT_EQ(modifier_bit(key), compiled.bit_of(modifier)) << modifier;
        EXPECT_EQ(compiled.modifiers_of(key), compiled.bit_of(modifier)) << modifier;
    }
    EXPECT_EQ(modifier_bit(keymap.stroke_of('a').value().key), 0u);
    EXPECT_EQ(shift_bit(), compiled.bit_of(XKB_MOD_NAME_SHIFT));
    // XWayland takes no keymap without virtual modifiers: those of every keyboard are there.
    for (const char* modifier : {"Alt", "Super", "NumLock"}) EXPECT_TRUE(compiled.names(modifier)) << modifier;
}

TEST(WaylandKeymap, AFullKeymapHoldsEverySpareKeyWithinTheCodesXProgramsTake) {
    std::vector<std::uint32_t> extras;
    for (std::uint32_t c = 0x4E00; c < 0x4E00 + Keymap::spare_keys() + 5; ++c) extras.push_back(0x01000000 + c);
    // Repeats and keysyms of the US keyboard take no spare key.
    extras.insert(extras.begin(), {extras[0], 'q', 'Q'});
    Keymap keymap(extras);
    ASSERT_EQ(keymap.extras().size(), Keymap::spare_keys());
    EXPECT_EQ(keymap.extras().front(), 0x01004E00u);
    EXPECT_GE(Keymap::spare_keys(), 150u);
    Compiled compiled(keymap);
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled.keys(), 255u - 8u);
    for (auto keysym : keymap.extras()) {
        auto stroke = keymap.stroke_of(keysym).value();
        EXPECT_GE(stroke.key, 1u);
        EXPECT_LE(stroke.key + evdev_offset, 255u);
        EXPECT_EQ(compiled.keysym(stroke.key), keysym);
    }
    EXPECT_FALSE(keymap.stroke_of(extras.back()));
}

TEST(WaylandKeymap, BatchesKeepTheKeysOfTheKeymapInUseWhileThereIsRoom) {
    const std::uint32_t a = 'a', e = 0xE9, euro = 0x010020AC, x = 0x01004E00, y = 0x01004E01, z = 0x01004E02;
    using K = std::vector<std::uint32_t>;
    struct Case {
        K in_use, keysyms;
        K extras;
        std::size_t count;
        bool replaces;
    };
    const Case cases[] = {
        {{}, {}, {}, 0, false},
        {{}, {a, e, a, e}, {e}, 4, false},
        // New keysyms are added to those in use.
        {{e}, {euro, e, a}, {e, euro}, 3, false},
        {{e, euro}, {a, euro}, {e, euro}, 2, false},
        // Full: what has a key is typed first.
        {{e, euro, x}, {e, a, y, z}, {e, euro, x}, 2, false},
        // Full, and the first keysym has none: the keys get the stretch's own keysyms.
        {{e, euro, x}, {y, z, e, a, x, euro}, {y, z, e}, 4, true},
        // More new keysyms than keys without any in use: as many as there are keys.
        {{}, {x, y, z, e}, {x, y, z}, 3, false},
    };
    for (const auto& c : cases) {
        auto batch = next_batch(c.in_use, c.keysyms, 3);
        EXPECT_EQ(batch.extras, c.extras) << c.keysyms.size();
        EXPECT_EQ(batch.count, c.count) << c.keysyms.size();
        EXPECT_EQ(batch.replaces, c.replaces) << c.keysyms.size();
    }
}

} // namespace
} // namespace corvane::wayland
