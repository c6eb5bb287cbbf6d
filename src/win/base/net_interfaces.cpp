// Interface listing with GetAdaptersAddresses.
#include "discovery/interfaces.hpp"

#include "base/platform.hpp"
#include "win/base/adapters.hpp"
#include "win/base/wide.hpp"

#include <algorithm>
#include <cstring>

namespace corvane::mdns {

std::vector<NetInterface> multicast_interfaces() {
    auto buffer = win::adapter_addresses(AF_UNSPEC);
    if (buffer.empty()) return {};
    std::vector<NetInterface> out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp || (a->Flags & IP_ADAPTER_NO_MULTICAST) ||
            a->IfType == IF_TYPE_SOFTWARE_LOOPBACK)
            continue;
        NetInterface iface;
        iface.name = win::narrow(a->FriendlyName ? std::wstring_view(a->FriendlyName) : std::wstring_view());
        iface.index = a->IfIndex ? a->IfIndex : a->Ipv6IfIndex;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* sa = u->Address.lpSockaddr;
            if (!sa) continue;
            if (sa->sa_family == AF_INET) {
                boost::asio::ip::address_v4::bytes_type b;
                std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
                iface.addresses.push_back({boost::asio::ip::address_v4(b), u->OnLinkPrefixLength});
            } else if (sa->sa_family == AF_INET6) {
                boost::asio::ip::address_v6::bytes_type b;
                std::memcpy(b.data(), reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr.s6_addr, 16);
                iface.addresses.push_back({boost::asio::ip::address_v6(b), u->OnLinkPrefixLength});
            }
        }
        if (iface.index != 0 && !iface.addresses.empty()) out.push_back(std::move(iface));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return out;
}

} // namespace corvane::mdns

namespace corvane::platform {

std::vector<std::array<std::uint8_t, 4>> ipv4_addresses_up() {
    auto buffer = win::adapter_addresses(AF_INET);
    std::vector<std::array<std::uint8_t, 4>> out;
    if (buffer.empty()) return out;
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        if (a->OperStatus != IfOperStatusUp) continue;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const sockaddr* sa = u->Address.lpSockaddr;
            if (!sa || sa->sa_family != AF_INET) continue;
            std::array<std::uint8_t, 4> bytes;
            std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
            out.push_back(bytes);
        }
    }
    return out;
}

} // namespace corvane::platform
