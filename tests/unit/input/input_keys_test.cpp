/*
 * Pins how key names become virtual-key codes and how a combination becomes a list of presses and
 * releases. modifier_vk and key_vk are checked name by name, then combo_records for whole
 * combinations, including which error it reports. Longer names match in lower case only, while
 * single letters are accepted in either case.
 */
#include "input/keys.hpp"

#include <gtest/gtest.h>

namespace corvane::input {

// GoogleTest calls PrintTo to show a value when a comparison fails. Inside the unnamed namespace
// below, this would declare a different function.
void PrintTo(const InputRecord& r, std::ostream* os);

namespace {

// The last argument is the flags: 0 for a press, key_up for a release. Records are compared whole,
// so an additional flag would fail the test.
InputRecord down(std::uint16_t vk) { return InputRecord::key(vk, 0, 0); }
InputRecord up(std::uint16_t vk) { return InputRecord::key(vk, 0, key_up); }

TEST(InputKeys, ModifierNamesAreExactLowerCase) {
    struct Case {
        const char* name;
        std::uint16_t vk;
    };
    // cmd and win are two names for the same key.
    const Case cases[] = {{"ctrl", 0x11}, {"shift", 0x10}, {"alt", 0x12}, {"cmd", 0x5B}, {"win", 0x5B}};
    for (const auto& c : cases) EXPECT_EQ(modifier_vk(c.name).value(), c.vk) << c.name;
    for (const char* bad : {"meta", "Ctrl", "control", "", "ctrl "})
        EXPECT_EQ(modifier_vk(bad).error().to_string(), std::string("unknown modifier: \"") + bad + "\"");
}

TEST(InputKeys, KeyNamesAndSingleCharacters) {
    struct Case {
        // A std::string, because one case is a single zero byte, which a C string would treat as
        // its end.
        std::string name;
        std::optional<std::uint16_t> vk;
    };
    // Letters and digits use the ASCII code of the upper-case character, so a and A both give
    // 0x41. Function keys count up from f1 at 0x70, which puts f5 at 0x70 + 4 = 0x74.
    const Case cases[] = {
        {"backspace", 0x08}, {"tab", 0x09},     {"enter", 0x0D},  {"return", 0x0D}, {"esc", 0x1B},
        {"escape", 0x1B},    {"space", 0x20},   {"pageup", 0x21}, {"pagedown", 0x22}, {"end", 0x23},
        {"home", 0x24},      {"left", 0x25},    {"up", 0x26},     {"right", 0x27},  {"down", 0x28},
        {"delete", 0x2E},    {"forward_delete", 0x2E},
        {"f1", 0x70},        {"f5", 0x74},      {"f9", 0x78},     {"f10", 0x79},    {"f12", 0x7B},
        {"a", 0x41},         {"A", 0x41},       {"z", 0x5A},      {"T", 0x54},      {"0", 0x30},
        {"9", 0x39},         {";", 0xBA},       {"=", 0xBB},      {",", 0xBC},      {"-", 0xBD},
        {".", 0xBE},         {"/", 0xBF},       {"`", 0xC0},      {"[", 0xDB},      {"\\", 0xDC},
        {"]", 0xDD},         {"'", 0xDE},
        // Unknown: upper-case names, near misses, nothing, other characters, non-ASCII.
        {"F5", std::nullopt}, {"Enter", std::nullopt}, {"f13", std::nullopt}, {"f0", std::nullopt},
        {"", std::nullopt},   {"ab", std::nullopt},    {" ", std::nullopt},   {"!", std::nullopt},
        {"\xC3\xA9", std::nullopt}, {std::string(1, '\0'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(key_vk(c.name), c.vk) << '"' << c.name << '"';
}

TEST(InputKeys, ComboPressesInOrderAndReleasesInReverse) {
    struct Case {
        std::vector<std::string> mods;
        std::string key;
        std::vector<InputRecord> expected;
    };
    // Releases mirror the presses, so the key goes up while its modifiers are still held. Two
    // modifiers and a key make 2 * 3 = 6 records.
    const Case cases[] = {
        {{"ctrl", "shift"}, "t", {down(0x11), down(0x10), down(0x54), up(0x54), up(0x10), up(0x11)}},
        {{}, "f5", {down(0x74), up(0x74)}},
        {{"ctrl"}, "c", {down(0x11), down(0x43), up(0x43), up(0x11)}},
        // Duplicates are kept; no extended-key flag even for arrows.
        {{"alt", "alt"}, "left", {down(0x12), down(0x12), down(0x25), up(0x25), up(0x12), up(0x12)}},
        {{"win", "cmd"}, "d", {down(0x5B), down(0x5B), down(0x44), up(0x44), up(0x5B), up(0x5B)}},
    };
    for (const auto& c : cases) EXPECT_EQ(combo_records(c.mods, c.key).value(), c.expected) << c.key;
}

// One unknown name fails the whole combination. Records for just the names before it could leave a
// modifier pressed.
TEST(InputKeys, ComboWithUnknownNameFailsWithoutRecords) {
    struct Case {
        std::vector<std::string> mods;
        std::string key;
        const char* message;
    };
    // The key in the last case ends in a real tab character, which the message shows escaped.
    const Case cases[] = {
        {{}, "F5", R"(no key known for "F5")"},
        {{"meta"}, "x", R"(unknown modifier: "meta")"},
        // The first unknown modifier is the one reported, before the key is looked at.
        {{"ctrl", "hyper", "super"}, "F5", R"(unknown modifier: "hyper")"},
        {{"ctrl"}, "", R"(no key known for "")"},
        {{"shift"}, "tab\t", R"(no key known for "tab\t")"},
    };
    for (const auto& c : cases) EXPECT_EQ(combo_records(c.mods, c.key).error().to_string(), c.message);
}

} // namespace
} // namespace corvane::input
