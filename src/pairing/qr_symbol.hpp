// The symbol side of a QR code: function patterns, data placement, masking and the
// format and version information.
#pragma once

#include "pairing/qr.hpp"

#include <cstdint>
#include <vector>

namespace corvane::qr {

/// Draws `codewords` (interleaved, with error correction) into a symbol of `version` and
/// keeps the mask with the lowest penalty, or exactly `forced_mask` when it is 0..7.
QrCode build_symbol(int version, const std::vector<std::uint8_t>& codewords, int forced_mask = -1);

} // namespace corvane::qr
