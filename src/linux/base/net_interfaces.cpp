// Interface listing with getifaddrs.
#include "discovery/interfaces.hpp"

#include "base/platform.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace corvane::mdns {
namespace {

unsigned prefix_of(const sockaddr* mask) {
    if (!mask) return 0;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    if (mask->sa_family == AF_INET) {
        bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
        size = 4;
    } else if (mask->sa_family == AF_INET6) {
        bytes = reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr;
        size = 16;
    }
    unsigned bits = 0;
    for (std::size_t i = 0; i < size; ++i) bits += static_cast<unsigned>(std::popcount(bytes[i]));
    return bits;
}

} // namespace

// Groups the addresses of interfaces that are up, multicast-capable and not loopback. getifaddrs
// lists one entry per address, so an interface with IPv4 and IPv6 appears several times. A failed
// listing gives an empty result.
std::vector<NetInterface> multicast_interfaces() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::vector<NetInterface> out;
    for (auto* ifa = list; ifa; ifa = ifa->ifa_next) {
        // ifa_addr may be null for an interface without an address, so it is tested before the
        // family is read.
        if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP) || !(ifa->ifa_flags & IFF_MULTICAST) ||
            (ifa->ifa_flags & IFF_LOOPBACK))
            continue;
        boost::asio::ip::address address;
        if (ifa->ifa_addr->sa_family == AF_INET) {
            boost::asio::ip::address_v4::bytes_type b;
            // sin_addr is already in network byte order, the order bytes_type expects, so no swap
            // is needed.
            std::memcpy(b.data(), &reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr, 4);
            address = boost::asio::ip::address_v4(b);
        } else if (ifa->ifa_addr->sa_family == AF_INET6) {
            auto* sin6 = reinterpret_cast<sockaddr_in6*>(ifa->ifa_addr);
            boost::asio::ip::address_v6::bytes_type b;
            std::memcpy(b.data(), sin6->sin6_addr.s6_addr, 16);
            // No scope id is set on the address; the interface index is kept beside it in
            // NetInterface.
            address = boost::asio::ip::address_v6(b);
        } else {
            continue;
        }
        unsigned index = if_nametoindex(ifa->ifa_name);
        // Zero means the name has no index, as when the interface disappeared after the listing.
        if (index == 0) continue;
        // Searches all collected interfaces, because entries for one interface need not be
        // adjacent.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& i) { return i.index == index; });
        if (it == out.end()) it = out.insert(out.end(), NetInterface{ifa->ifa_name, index, {}});
        it->addresses.push_back({address, prefix_of(ifa->ifa_netmask)});
    }
    freeifaddrs(list);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return out;
}

} // namespace corvane::mdns

namespace corvane::platform {

// Unlike multicast_interfaces, this keeps loopback and interfaces without multicast, and returns
// the bare addresses in listing order, first octet first. Failure again gives an empty result.
std::vector<std::array<std::uint8_t, 4>> ipv4_addresses_up() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::vector<std::array<std::uint8_t, 4>> out;
    for (auto* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !(ifa->ifa_flags & IFF_UP)) continue;
        std::array<std::uint8_t, 4> bytes;
        std::memcpy(bytes.data(), &reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr, 4);
        out.push_back(bytes);
    }
    freeifaddrs(list);
    return out;
}

} // namespace corvane::platform
