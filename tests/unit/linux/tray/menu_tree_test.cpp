#include "linux/tray/menu_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::tray {
namespace {

PhoneItem phone(const std::string& id, const std::string& name, bool connected = false) {
    return {id, name, name + " (paired 2027-01-01)", connected};
}

std::vector<std::string> labels(const MenuNode& node) {
    std::vector<std::string> out;
    for (const auto& child : node.children) out.push_back(child.label);
    return out;
}

const MenuNode& phones_menu(const MenuNode& root) { return *find_node(root, phones_id); }

TEST(MenuTree, LaysOutTheItemsOfTheWindowsMenuWithThePhonesInASubmenu) {
    MenuTree tree;
    auto root = tree.build({phone("a", "Pixel", true), phone("b", "Gal_axy")});
    EXPECT_EQ(labels(root), (std::vector<std::string>{"Pair a phone...", "Paired phones", "Open log folder", "Quit"}));
    const auto& phones = phones_menu(root);
    EXPECT_EQ(labels(phones), (std::vector<std::string>{"Pixel (paired 2027-01-01)", "Gal__axy (paired 2027-01-01)",
                                                        "Forget all phones"}));
    EXPECT_EQ(phones.children[0].checked, std::optional<bool>(true));
    EXPECT_EQ(phones.children[1].checked, std::optional<bool>(false));
    EXPECT_TRUE(phones.children[2].enabled);
    EXPECT_EQ(tree.phone_of(phones.children[1].id)->device_id, "b");
    EXPECT_FALSE(tree.phone_of(quit_id));
}

TEST(MenuTree, WithoutPhonesSaysSoAndForgetAllIsDisabled) {
    MenuTree tree;
    auto root = tree.build({});
    const auto& phones = phones_menu(root);
    ASSERT_EQ(phones.children.size(), 2u);
    EXPECT_EQ(phones.children[0].label, "No phone is paired");
    EXPECT_FALSE(phones.children[0].enabled);
    EXPECT_EQ(phones.children[1].id, forget_all_id);
    EXPECT_FALSE(phones.children[1].enabled);
}

// A click read against an older menu must name the phone it showed, or nothing.
TEST(MenuTree, APhoneKeepsItsNumberAndAGoneOnesNumberIsNeverUsedAgain) {
    MenuTree tree;
    auto first = phones_menu(tree.build({phone("a", "A"), phone("b", "B")}));
    auto a_id = first.children[0].id, b_id = first.children[1].id;

    auto second = phones_menu(tree.build({phone("b", "B")}));
    EXPECT_EQ(second.children[0].id, b_id);
    EXPECT_FALSE(tree.phone_of(a_id)) << "the forgotten phone's entry does nothing";

    // Paired again, and a new phone: neither takes the old number.
    auto third = phones_menu(tree.build({phone("c", "C"), phone("b", "B"), phone("a", "A")}));
    EXPECT_EQ(third.children[1].id, b_id);
    EXPECT_NE(third.children[0].id, a_id);
    EXPECT_NE(third.children[2].id, a_id);
    EXPECT_EQ(tree.phone_of(third.children[2].id)->device_id, "a");
}

TEST(MenuTree, ListsAtMostTheFirstPhonesMax) {
    std::vector<PhoneItem> many;
    for (std::size_t i = 0; i < MenuTree::phones_max + 5; ++i) many.push_back(phone(std::to_string(i), "P"));
    MenuTree tree;
    auto root = tree.build(many);
    EXPECT_EQ(phones_menu(root).children.size(), MenuTree::phones_max + 1); // and Forget all
    EXPECT_EQ(tree.phones_shown(), MenuTree::phones_max);
}

TEST(MenuLabel, DoublesEachUnderscoreAndKeepsTheRest) {
    EXPECT_EQ(menu_label("_a__b & <c>"), "__a____b & <c>");
    EXPECT_EQ(menu_label(""), "");
}

} // namespace
} // namespace corvane::tray
