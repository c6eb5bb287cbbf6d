#include "linux/tray/menu_tree.hpp"

#include <set>

namespace corvane::tray {

std::string menu_label(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

std::int32_t MenuTree::id_of(const std::string& device_id) {
    auto [it, added] = ids_.try_emplace(device_id, next_id_);
    if (added) ++next_id_;
    return it->second;
}

MenuNode MenuTree::build(const std::vector<PhoneItem>& phones) {
    std::set<std::string> listed;
    shown_.clear();
    MenuNode phones_menu{phones_id, phones_item};
    for (const auto& phone : phones) {
        if (shown_.size() == phones_max) break;
        auto id = id_of(phone.device_id);
        listed.insert(phone.device_id);
        shown_.emplace(id, phone);
        phones_menu.children.push_back({id, menu_label(phone.label), true, phone.connected});
    }
    // A phone paired again later is a new entry with a new number.
    std::erase_if(ids_, [&](const auto& entry) { return !listed.contains(entry.first); });
    if (phones.empty()) phones_menu.children.push_back({no_phones_id, no_phones_item, false});
    phones_menu.children.push_back({forget_all_id, forget_all_item, !phones.empty()});

    MenuNode root{root_id, ""};
    root.children.push_back({pair_id, pair_item});
    root.children.push_back(std::move(phones_menu));
    root.children.push_back({log_id, log_item});
    root.children.push_back({quit_id, quit_item});
    return root;
}

std::optional<PhoneItem> MenuTree::phone_of(std::int32_t id) const {
    auto it = shown_.find(id);
    if (it == shown_.end()) return std::nullopt;
    return it->second;
}

const MenuNode* find_node(const MenuNode& root, std::int32_t id) {
    if (root.id == id) return &root;
    for (const auto& child : root.children)
        if (const auto* found = find_node(child, id)) return found;
    return nullptr;
}

} // namespace corvane::tray
