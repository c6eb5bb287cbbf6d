// The CLIPBOARD selection of an X display: text and PNG both ways, and its changes.
#pragma once

#include "broadcast.hpp"
#include "clipboard.hpp"
#include "error.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace corvane::x11::clipboard {

Result<Clip> read();
Result<void> write(const std::string& text);
Result<void> write_png(std::span<const std::uint8_t> png);
/// Starts announcing every later change of the selection on `clips`.
Result<void> watch(const BroadcastSender<Clip>& clips);

} // namespace corvane::x11::clipboard
