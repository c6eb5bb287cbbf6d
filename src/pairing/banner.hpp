// The pairing URL phones scan, the LAN address it carries, and the console banner.
#pragma once

#include "pairing/pairing_snapshot.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

/// "ostrel://pair?v=1&host=...&port=...&name=...&pin=..." with the name percent-encoded
/// byte by byte (A-Z a-z 0-9 - . _ ~ kept, every other byte as %XX in upper case).
std::string pairing_url(std::string_view host, std::uint16_t port, std::string_view name, std::string_view pin);

/// The local address of the route to the internet, in dotted decimal; "127.0.0.1" when
/// there is no such route. Sends nothing.
std::string lan_ip();

/// The banner: title, WebSocket address, PIN, page address and the QR code of the pairing
/// URL (left out when the URL is too long for a code). Every line ends with "\n".
std::string banner_text(const PairingSnapshot& snapshot, std::string_view host);

/// Prints `banner_text` with the current LAN address to standard output in one write.
void print_pairing_banner(const PairingSnapshot& snapshot);

} // namespace corvane
