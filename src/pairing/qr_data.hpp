// The data side of a QR code: segments, bit stream, error correction and interleaving.
#pragma once

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane::qr {

enum class Mode { numeric, alphanumeric, byte };

/// A run of the text, [begin, end) in bytes, encoded in one mode.
struct Segment {
    Mode mode;
    std::size_t begin;
    std::size_t end;
};

/// The split of `text` into segments that costs the fewest bits in `version` (only the
/// version's count-width range matters: 1-9, 10-26, 27-40).
std::vector<Segment> plan_segments(std::string_view text, int version);

/// Bits the segments take in `version`, headers included.
std::size_t segment_bits(const std::vector<Segment>& segments, int version);

/// Data codewords a version holds at level M.
int data_codewords(int version);

/// Everything the symbol carries, in placement order.
struct Codewords {
    int version;
    std::vector<std::uint8_t> bytes;
};

/// The padded data with its error correction, interleaved, for the smallest version that
/// holds `text`; fails with "text too long for a QR code".
Result<Codewords> make_codewords(std::string_view text);

} // namespace corvane::qr
