/*
 * Checks two ways to X11 keysyms: from virtual-key codes and from UTF-8 text. The first test takes
 * its codes from the input module's own name lookups, so it checks that the two modules fit
 * together; the others compare results with fixed tables.
 */
#include "linux/x11/keys.hpp"

#include "input/keys.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <string>

namespace corvane::x11 {
namespace {

TEST(X11Keys, EveryKeyNameOfTheInputModuleHasAKeysym) {
    std::vector<std::string> names = {"backspace", "tab",  "enter", "return", "esc",    "escape",
                                      "space",     "pageup", "pagedown", "end", "home", "left",
                                      "up",        "right", "down",  "delete", "forward_delete"};
    for (int f = 1; f <= 12; ++f) names.push_back("f" + std::to_string(f));
    for (char c = 0x20; c < 0x7F; ++c) names.emplace_back(1, c);
    int known = 0;
    for (const auto& name : names) {
        auto vk = input::key_vk(name);
        // Printable characters without a key code are skipped, so the count below is what keeps a
        // key_vk that finds too little from passing unnoticed.
        if (!vk) continue;
        ++known;
        EXPECT_TRUE(keysym_of_vk(*vk)) << '"' << name << '"';
    }
    // 17 named keys, 12 function keys, 52 letters, 10 digits and 11 of the 33 other printable
    // characters make 102 names.
    EXPECT_EQ(known, 17 + 12 + 26 * 2 + 10 + 11);
    for (const char* name : {"ctrl", "shift", "alt", "cmd", "win"})
        EXPECT_TRUE(keysym_of_vk(input::modifier_vk(name).value())) << name;
}

TEST(X11Keys, VirtualKeysMapToTheKeysOfAUsKeyboard) {
    struct Case {
        std::uint16_t vk;
        std::optional<std::uint32_t> keysym;
    };
    // Letters have codes only as capitals, so 'a' gives nothing, and 0x7C lies just past F12's
    // 0x7B.
    const Case cases[] = {
        {0x11, XK_Control_L}, {0x10, XK_Shift_L}, {0x12, XK_Alt_L}, {0x5B, XK_Super_L},
        // Letters are their keys' lower-case keysyms, whatever case the name had.
        {'A', XK_a}, {'T', XK_t}, {'Z', XK_z}, {'0', XK_0}, {'9', XK_9},
        {0x0D, XK_Return}, {0x21, XK_Prior}, {0x22, XK_Next}, {0x2E, XK_Delete}, {0x08, XK_BackSpace},
        {0x70, XK_F1}, {0x7B, XK_F12}, {0xBA, XK_semicolon}, {0xC0, XK_grave}, {0xDE, XK_apostrophe},
        {0xAD, XF86XK_AudioMute}, {0xAE, XF86XK_AudioLowerVolume}, {0xAF, XF86XK_AudioRaiseVolume},
        {0xB0, XF86XK_AudioNext}, {0xB1, XF86XK_AudioPrev}, {0xB3, XF86XK_AudioPlay},
        // Codes no name or media act gives.
        {0x7C, std::nullopt}, {0x6F, std::nullopt}, {'a', std::nullopt}, {0xB2, std::nullopt}, {0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(keysym_of_vk(c.vk), c.keysym) << std::hex << c.vk;
}

TEST(X11Keys, TextBecomesOneKeysymPerCharacter) {
    using K = std::vector<std::uint32_t>;
    struct Case {
        std::string text;
        K keysyms;
    };
    // Above Latin-1 a keysym is 0x01000000 plus the code point: E2 82 AC is U+20AC and gives
    // 0x010020AC. C2 85 is the control character U+0085 and is dropped, while the cut-off E2 82 at
    // the end gives a single U+FFFD.
    const Case cases[] = {
        {"", {}},
        {"aZ 1~", {'a', 'Z', ' ', '1', '~'}},
        // Latin-1 keysyms are the characters; above that, Unicode keysyms.
        {"\xC3\xA9\xC3\xBF", {0xE9, 0xFF}},
        {"\xE2\x82\xAC\xC5\x93", {0x010020AC, 0x01000153}},
        {"\xF0\x9F\x98\x80", {0x0101F600}},
        // Line breaks of every system are one Return each.
        {"a\r\nb\nc\rd", {'a', XK_Return, 'b', XK_Return, 'c', XK_Return, 'd'}},
        {"\n\n\r\r", {XK_Return, XK_Return, XK_Return, XK_Return}},
        {"\t\b\x1B\x7F", {XK_Tab, XK_BackSpace, XK_Escape, XK_Delete}},
        // Control characters without a key are left out; invalid UTF-8 is U+FFFD.
        {std::string("x\0\x01\x1F", 4) + "\xC2\x85y", {'x', 'y'}},
        {"\xFF" "a\xE2\x82", {0x0100FFFD, 'a', 0x0100FFFD}},
    };
    for (const auto& c : cases) EXPECT_EQ(text_keysyms(c.text), c.keysyms) << '"' << c.text << '"';
}

} // namespace
} // namespace corvane::x11
