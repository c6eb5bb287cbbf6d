// Mouse buttons and button transitions, as phones name them and the injector uses them.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace corvane {

/// A mouse button: "l", "m", "r" on the wire.
enum class Btn { L, M, R };
/// A button transition: "down", "up" on the wire.
enum class Dir { Down, Up };

/// Wire names, indexed by the enumerators' values.
inline constexpr std::array<std::string_view, 3> btn_names = {"l", "m", "r"};
inline constexpr std::array<std::string_view, 2> dir_names = {"down", "up"};

/// The button's wire name: "l", "m" or "r".
constexpr std::string_view button_name(Btn btn) { return btn_names[static_cast<std::size_t>(btn)]; }

} // namespace corvane
