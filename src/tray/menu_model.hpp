// What the notification-area icon shows, as plain data: the tooltip, the paired phones of its
// menu with their connected marks, and the question before forgetting one. The platform layer
// draws it; everything a phone named itself is cleaned here (`face_name`).
#pragma once

#include "pairing/config.hpp"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace corvane::tray {

/// One paired phone in the menu.
struct PhoneItem {
    std::string device_id;
    std::string name;  // cleaned
    std::string label; // "<name> (paired YYYY-MM-DD)"
    bool connected = false;

    bool operator==(const PhoneItem&) const = default;
};

/// The trusted phones in the order they were paired, the connected ones marked.
std::vector<PhoneItem> phone_items(const std::vector<TrustedDevice>& trusted, const std::set<std::string>& connected);

/// "Corvane on <computer>: no phone connected" / "1 phone connected" / "N phones connected",
/// at most `tooltip_max` UTF-16 units (the notification area's limit).
std::string tooltip(const std::string& computer, std::size_t connected);
inline constexpr std::size_t tooltip_max = 127;

/// The question before forgetting one phone, and before forgetting all of them.
std::string forget_question(const std::string& cleaned_name);
std::string forget_all_question(std::size_t phones);

/// The date in UTC as YYYY-MM-DD.
std::string pairing_date(std::uint64_t unix_seconds);

// The menu's own texts.
inline constexpr const char* pair_item = "Pair a phone...";
inline constexpr const char* phones_item = "Paired phones";
inline constexpr const char* no_phones_item = "No phone is paired";
inline constexpr const char* forget_all_item = "Forget all phones";
inline constexpr const char* start_item = "Start with Windows";
inline constexpr const char* log_item = "Open log folder";
inline constexpr const char* quit_item = "Quit";

} // namespace corvane::tray
