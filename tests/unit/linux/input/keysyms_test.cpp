#include "linux/input/keysyms.hpp"

#include "input/keys.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <gtest/gtest.h>

#include <string>

namespace corvane::keys {
namespace {

TEST(Keysyms, EveryKeyNameOfTheInputModuleHasAKeysym) {
    std::vector<std::string> names = {"backspace", "tab",  "enter", "return", "esc",    "escape",
                                      "space",     "pageup", "pagedown", "end", "home", "left",
                                      "up",        "right", "down",  "delete", "forward_delete"};
    for (int f = 1; f <= 12; ++f) names.push_back("f" + std::to_string(f));
    for (char c = 0x20; c < 0x7F; ++c) names.emplace_back(1, c);
    int known = 0;
    for (const auto& name : names) {
        auto vk = input::key_vk(name);
        if (!vk) continue;
        ++known;
        EXPECT_TRUE(keysym_of_vk(*vk)) << '"' << name << '"';
    }
    EXPECT_EQ(known, 17 + 12 + 26 * 2 + 10 + 11);
    for (const char* name : {"ctrl", "shift", "alt", "cmd", "win"})
        EXPECT_TRUE(keysym_of_vk(input::modifier_vk(name).value())) << name;
}

TEST(Keysyms, VirtualKeysMapToTheKeysOfAUsKeyboard) {
    struct Case {
        std::uint16_t vk;
        std::optional<std::uint32_t> keysym;
    };
    const Case cases[] = {
        {0x11, XKB_KEY_Control_L}, {0x10, XKB_KEY_Shift_L}, {0x12, XKB_KEY_Alt_L}, {0x5B, XKB_KEY_Super_L},
        // Letters are their keys' lower-case keysyms, whatever case the name had.
        {'A', XKB_KEY_a}, {'T', XKB_KEY_t}, {'Z', XKB_KEY_z}, {'0', XKB_KEY_0}, {'9', XKB_KEY_9},
        {0x0D, XKB_KEY_Return}, {0x21, XKB_KEY_Prior}, {0x22, XKB_KEY_Next}, {0x2E, XKB_KEY_Delete},
        {0x08, XKB_KEY_BackSpace}, {0x70, XKB_KEY_F1}, {0x7B, XKB_KEY_F12}, {0xBA, XKB_KEY_semicolon},
        {0xC0, XKB_KEY_grave}, {0xDE, XKB_KEY_apostrophe},
        {0xAD, XKB_KEY_XF86AudioMute}, {0xAE, XKB_KEY_XF86AudioLowerVolume}, {0xAF, XKB_KEY_XF86AudioRaiseVolume},
        {0xB0, XKB_KEY_XF86AudioNext}, {0xB1, XKB_KEY_XF86AudioPrev}, {0xB3, XKB_KEY_XF86AudioPlay},
        // Codes no name or media act gives.
        {0x7C, std::nullopt}, {0x6F, std::nullopt}, {'a', std::nullopt}, {0xB2, std::nullopt}, {0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(keysym_of_vk(c.vk), c.keysym) << std::hex << c.vk;
}

TEST(Keysyms, TextBecomesOneKeysymPerCharacter) {
    using K = std::vector<std::uint32_t>;
    struct Case {
        std::string text;
        K keysyms;
    };
    const Case cases[] = {
        {"", {}},
        {"aZ 1~", {'a', 'Z', ' ', '1', '~'}},
        // Latin-1 keysyms are the characters; above that, Unicode keysyms.
        {"\xC3\xA9\xC3\xBF", {0xE9, 0xFF}},
        {"\xE2\x82\xAC\xC5\x93", {0x010020AC, 0x01000153}},
        {"\xF0\x9F\x98\x80", {0x0101F600}},
        // Line breaks of every system are one Return each.
        {"a\r\nb\nc\rd", {'a', XKB_KEY_Return, 'b', XKB_KEY_Return, 'c', XKB_KEY_Return, 'd'}},
        {"\n\n\r\r", {XKB_KEY_Return, XKB_KEY_Return, XKB_KEY_Return, XKB_KEY_Return}},
        {"\t\b\x1B\x7F", {XKB_KEY_Tab, XKB_KEY_BackSpace, XKB_KEY_Escape, XKB_KEY_Delete}},
        // Control characters without a key are left out; invalid UTF-8 is U+FFFD.
        {std::string("x\0\x01\x1F", 4) + "\xC2\x85y", {'x', 'y'}},
        {"\xFF" "a\xE2\x82", {0x0100FFFD, 'a', 0x0100FFFD}},
    };
    for (const auto& c : cases) EXPECT_EQ(text_keysyms(c.text), c.keysyms) << '"' << c.text << '"';
}

} // namespace
} // namespace corvane::keys
