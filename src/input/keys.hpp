// Modifier and key names as phones and macros send them, mapped to Windows virtual keys.
#pragma once

#include "base/error.hpp"
#include "input/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::input {

/// "ctrl", "shift", "alt", "cmd"/"win" (exact, lower case).
Result<std::uint16_t> modifier_vk(std::string_view name);

/// A named key ("enter", "f5", ... exact, case-sensitive) or one letter, digit or punctuation
/// character of a US keyboard; nothing for anything else.
std::optional<std::uint16_t> key_vk(std::string_view name);

/// Modifier presses in order, the key's press and release, modifier releases in reverse.
/// Fails without records on the first unknown modifier or an unknown key.
Result<std::vector<InputRecord>> combo_records(const std::vector<std::string>& mods, std::string_view key);

} // namespace corvane::input
