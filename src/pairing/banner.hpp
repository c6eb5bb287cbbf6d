// The pairing URL phones scan, the LAN address it carries, and the console banner.
#pragma once

#include "pairing/pairing_snapshot.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

namespace corvane {

/// "ostrel://pair?v=1&host=...&port=...&name=...&pin=..." with the name percent-encoded
/// byte by byte (A-Z a-z 0-9 - . _ ~ kept, every other byte as %XX in upper case).
std::string pairing_url(std::string_view host, std::uint16_t port, std::string_view name, std::string_view pin);

/// The address a phone on the LAN reaches this computer at, in dotted decimal: the local address
/// of the route to the internet; without such a route, a private address of an interface that is
/// up, then a link-local one; empty when there is none (loopback reaches no phone). Sends nothing.
std::string lan_ip();

using Ipv4Bytes = std::array<std::uint8_t, 4>;
/// `lan_ip`'s choice, given the local address of the route to the internet (if any) and the
/// addresses of the interfaces that are up.
std::string choose_lan_ip(std::optional<Ipv4Bytes> routed, const std::vector<Ipv4Bytes>& up);

/// Said in the banner and on the page in place of the address (and without a code) while this
/// computer has no address a phone could reach.
inline constexpr std::string_view no_network_text = "This computer is not connected to a network";

/// The banner: title, WebSocket address, PIN, page address and the QR code of the pairing
/// URL (left out when the URL is too long for a code). An empty `host` (no network) shows
/// `no_network_text` in place of the address and of the code. Every line ends with "\n".
std::string banner_text(const PairingSnapshot& snapshot, std::string_view host);

/// Prints `banner_text` with the current LAN address to standard output in one write.
void print_pairing_banner(const PairingSnapshot& snapshot);
/// The same with the address already looked up.
void print_pairing_banner(const PairingSnapshot& snapshot, std::string_view host);

} // namespace corvane
