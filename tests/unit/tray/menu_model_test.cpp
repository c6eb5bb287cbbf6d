#include "tray/menu_model.hpp"

#include <gtest/gtest.h>

namespace corvane::tray {
namespace {

TrustedDevice phone(std::string id, std::string name, std::uint64_t added) { return {std::move(id), std::move(name), "h", added}; }

TEST(PhoneItems, NamesAreCleanedDatedAndTheConnectedOnesMarked) {
    // 1798761600 is 2027-01-01 00:00:00 UTC; a second before it is still the last day of 2026.
    std::vector<TrustedDevice> trusted{
        phone("a", "Pixel", 1798761600),
        phone("b", "Evil\u202egnp.exe\r\n\"Quit\"", 1798761599),
        phone("c", std::string(100, 'x'), 0),
        phone("d", "\u2066\u2069  ", 86400 * 365),
        phone("e", "\u200BPi\u200Fx\u0007el\u2060", 0),
    };
    auto items = phone_items(trusted, {"b", "z"});
    ASSERT_EQ(items.size(), 5u);
    // Nothing invisible in a menu item, and a name that lost characters shows where.
    EXPECT_EQ(items[4].name, "\uFFFDPi\uFFFDx\uFFFDel\uFFFD");
    EXPECT_EQ(items[0], (PhoneItem{"a", "Pixel", "Pixel (paired 2027-01-01)", false}));
    EXPECT_EQ(items[1].name, "Evil\uFFFDgnp.exe\uFFFDQuit");
    EXPECT_EQ(items[1].label, "Evil\uFFFDgnp.exe\uFFFDQuit (paired 2026-12-31)");
    EXPECT_TRUE(items[1].connected);
    EXPECT_EQ(items[2].name, std::string(39, 'x') + "\u2026");
    EXPECT_EQ(items[2].label, std::string(39, 'x') + "\u2026 (paired 1970-01-01)");
    EXPECT_EQ(items[3].label, "A phone (paired 1971-01-01)");
    EXPECT_FALSE(items[3].connected);
}

TEST(Tooltip, NamesTheComputerAndCountsThePhonesWithinTheLimit) {
    EXPECT_EQ(tooltip("Desk", 0), "Corvane on Desk: no phone connected");
    EXPECT_EQ(tooltip("Desk", 1), "Corvane on Desk: 1 phone connected");
    EXPECT_EQ(tooltip("Desk", 12), "Corvane on Desk: 12 phones connected");
    // Astral characters take two UTF-16 units each: the longest name still fits.
    std::string long_name;
    for (int i = 0; i < 60; ++i) long_name += "\U0001F600";
    auto tip = tooltip(long_name, 1000);
    std::size_t units = 0;
    for (unsigned char c : tip) units += (c & 0xC0) != 0x80 ? 1 : 0;
    for (std::size_t i = 0; i + 3 < tip.size(); ++i)
        if (static_cast<unsigned char>(tip[i]) == 0xF0) ++units; // the second unit of a surrogate pair
    EXPECT_LE(units, tooltip_max);
    EXPECT_TRUE(tip.ends_with(": 1000 phones connected"));
}

TEST(ForgetQuestion, NamesThePhoneAndSaysWhatFollows) {
    EXPECT_TRUE(forget_question("Pixel").starts_with("Forget Pixel?\n\n"));
    EXPECT_NE(forget_question("Pixel").find("paired again"), std::string::npos);
    // Not "disconnected now", which reads as "it is offline": the connection ends at once.
    EXPECT_NE(forget_question("Pixel").find("it is disconnected at once"), std::string::npos);
    EXPECT_NE(forget_all_question(1).find("it is disconnected at once"), std::string::npos);
    EXPECT_NE(forget_all_question(3).find("are disconnected at once"), std::string::npos);
    EXPECT_TRUE(forget_all_question(3).starts_with("Forget all 3 paired phones?"));
    EXPECT_TRUE(forget_all_question(1).starts_with("Forget the paired phone?"));
}

} // namespace
} // namespace corvane::tray
