// The desktop the compositor's outputs make together, in its logical pixels: what absolute moves
// are fractions of, as the Windows build's virtual desktop.
#pragma once

#include "base/error.hpp"
#include "input/records.hpp"
#include "linux/wayland/connection.hpp"

#include <string>
#include <vector>

namespace corvane::wayland {

/// One output as wl_output tells it: its position in the compositor's space, its current mode and scale.
struct OutputPlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t mode_width = 0;
    std::int32_t mode_height = 0;
    std::int32_t scale = 1;
    /// The connector's name ("DP-1"), from version 4 of wl_output; empty before.
    std::string name;
};

/// The rectangle around every output, each sized by its mode over its scale; fails when there is none.
Result<input::VirtualDesk> desk_around(const std::vector<OutputPlace>& outputs);

/// Reads every output the compositor offers (one roundtrip).
Result<std::vector<OutputPlace>> read_outputs(Connection& connection);


} // namespace corvane::wayland
