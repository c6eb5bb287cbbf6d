// The network interfaces the responder serves. Listing them is the one platform piece:
// src/linux/base/net_interfaces.cpp (getifaddrs) and src/win/base/net_interfaces.cpp (GetAdaptersAddresses).
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>
#include <vector>

namespace corvane::mdns {

struct InterfaceAddress {
    boost::asio::ip::address address;
    unsigned prefix_length = 0;

    bool operator==(const InterfaceAddress&) const = default;
};

struct NetInterface {
    std::string name;
    unsigned index = 0;
    std::vector<InterfaceAddress> addresses;

    bool operator==(const NetInterface&) const = default;
};

/// Interfaces that are up, can multicast and are not loopback, with their IPv4 and IPv6
/// addresses, ordered by index. Empty when the system cannot be asked.
std::vector<NetInterface> multicast_interfaces();

} // namespace corvane::mdns
