/*
 * Translates key names into virtual-key codes and lays out the press and release records of a key
 * combination. Names are matched exactly against tables, and a single character goes through a
 * mapping of its own. A combination resolves all its names before it builds any record, so a
 * failure leaves no partial sequence.
 */
#include "input/keys.hpp"

#include "base/text.hpp"

#include <utility>

namespace corvane::input {
namespace {

using Entry = std::pair<std::string_view, std::uint16_t>;

// "cmd" and "win" share a code, so a list with both presses and releases that key twice.
constexpr Entry modifiers[] = {
    {"ctrl", 0x11}, {"shift", 0x10}, {"alt", 0x12}, {"cmd", 0x5B}, {"win", 0x5B},
};

constexpr Entry named_keys[] = {
    {"backspace", 0x08}, {"tab", 0x09},      {"enter", 0x0D},  {"return", 0x0D},         {"esc", 0x1B},
    {"escape", 0x1B},    {"space", 0x20},    {"pageup", 0x21}, {"pagedown", 0x22},       {"end", 0x23},
    {"home", 0x24},      {"left", 0x25},     {"up", 0x26},     {"right", 0x27},          {"down", 0x28},
    {"delete", 0x2E},    {"forward_delete", 0x2E},
    {"f1", 0x70},  {"f2", 0x71},  {"f3", 0x72},  {"f4", 0x73},  {"f5", 0x74},  {"f6", 0x75},
    {"f7", 0x76},  {"f8", 0x77},  {"f9", 0x78},  {"f10", 0x79}, {"f11", 0x7A}, {"f12", 0x7B},
};

constexpr std::pair<char, std::uint16_t> punctuation[] = {
    {';', 0xBA}, {'=', 0xBB}, {',', 0xBC}, {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF},
    {'`', 0xC0}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE},
};

template <std::size_t N>
std::optional<std::uint16_t> find(const Entry (&table)[N], std::string_view name) {
    for (const auto& [entry, vk] : table)
        if (entry == name) return vk;
    return std::nullopt;
}

// Both cases of a letter give the same code: 'c' and 'C' are 0x43. No shift is implied, so a
// capital needs "shift" among the modifiers, and '!' has no code at all.
std::optional<std::uint16_t> character_vk(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint16_t>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<std::uint16_t>(c);
    for (const auto& [p, vk] : punctuation)
        if (p == c) return vk;
    return std::nullopt;
}

} // namespace

Result<std::uint16_t> modifier_vk(std::string_view name) {
    if (auto vk = find(modifiers, name)) return *vk;
    return Error("unknown modifier: " + quote_text(name));
}

std::optional<std::uint16_t> key_vk(std::string_view name) {
    if (auto vk = find(named_keys, name)) return vk;
    // The size is in bytes, so an empty name or a multi-byte UTF-8 character gives nothing. A
    // literal " " is not in the character mapping either; its name is "space".
    if (name.size() == 1) return character_vk(name.front());
    return std::nullopt;
}

Result<std::vector<InputRecord>> combo_records(const std::vector<std::string>& mods, std::string_view key) {
    std::vector<std::uint16_t> mod_keys;
    mod_keys.reserve(mods.size());
    for (const auto& name : mods) {
        auto vk = modifier_vk(name);
        if (!vk) return vk.error();
        mod_keys.push_back(*vk);
    }
    auto key_code = key_vk(key);
    if (!key_code) return Error("no key known for " + quote_text(key));

    std::vector<InputRecord> records;
    // Two records per modifier and two for the key: "ctrl" and "shift" with "c" make 6, namely
    // 0x11, 0x10, 0x43 down, then 0x43, 0x10, 0x11 up.
    records.reserve(mod_keys.size() * 2 + 2);
    for (auto vk : mod_keys) records.push_back(InputRecord::key(vk, 0, 0));
    records.push_back(InputRecord::key(*key_code, 0, 0));
    records.push_back(InputRecord::key(*key_code, 0, key_up));
    for (auto it = mod_keys.rbegin(); it != mod_keys.rend(); ++it) records.push_back(InputRecord::key(*it, 0, key_up));
    return records;
}

} // namespace corvane::input
