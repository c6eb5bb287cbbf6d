// The icon's menu as a tree of numbered items, as a dbusmenu host reads it. Each paired phone
// keeps one number for the life of the program, so a click that arrives after the list changed
// still names the phone the person saw, or nothing at all; numbers are never used twice.
#pragma once

#include "tray/menu_model.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::tray {

struct MenuNode {
    std::int32_t id = 0;
    std::string label; // with dbusmenu's mnemonic marks escaped
    bool enabled = true;
    std::optional<bool> checked; // a check mark item, and whether it is checked
    std::vector<MenuNode> children;
};

/// The fixed items' numbers; a phone's number is at least `first_phone_id`.
enum MenuId : std::int32_t {
    root_id = 0,
    pair_id = 1,
    phones_id = 2,
    no_phones_id = 3,
    forget_all_id = 4,
    log_id = 5,
    quit_id = 6,
    first_phone_id = 100,
};

/// A phone's name as a dbusmenu label: "_" marks the access key that follows it, "__" is a "_".
std::string menu_label(const std::string& text);

class MenuTree {
public:
    /// The whole menu for these phones (cleaned and in order: `phone_items`), at most `phones_max`.
    MenuNode build(const std::vector<PhoneItem>& phones);

    /// The phone an item number stands for, among those of the menu built last.
    std::optional<PhoneItem> phone_of(std::int32_t id) const;

    /// How many phones the last menu listed.
    std::size_t phones_shown() const { return shown_.size(); }

    static constexpr std::size_t phones_max = 200;

private:
    std::int32_t id_of(const std::string& device_id);

    std::map<std::string, std::int32_t> ids_; // device id -> its number, kept while it is trusted
    std::int32_t next_id_ = first_phone_id;
    std::map<std::int32_t, PhoneItem> shown_;
};

/// The subtree under `id`, or none.
const MenuNode* find_node(const MenuNode& root, std::int32_t id);

} // namespace corvane::tray
