// Reading and writing DNS messages. Writing compresses repeated name suffixes; reading checks
// every length and pointer against the packet and rejects anything malformed.
#pragma once

#include "discovery/records.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace corvane::mdns {

/// Parses one message. Compression loops, forward pointers, counts that cannot fit, records
/// running past their data or the packet, and malformed data of known types are errors.
Result<Message> parse_message(std::span<const std::uint8_t> packet);

/// The message in wire form, names compressed against earlier ones.
std::vector<std::uint8_t> write_message(const Message& message);

} // namespace corvane::mdns
