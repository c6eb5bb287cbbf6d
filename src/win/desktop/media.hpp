// The Windows half of the media, volume and power actions: one key press through the input
// API, and running a system tool to its exit. Needs no Windows headers.
#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::win::media {

/// Presses and releases the virtual key in one SendInput call.
Result<void> press_key(std::uint16_t vk);

/// Starts the system tool from the system folder with the arguments, waits for it, and fails
/// with "{program} exited with exit code: N" unless it exits with 0.
Result<void> run(const std::string& program, const std::vector<std::string>& args);

} // namespace corvane::win::media
