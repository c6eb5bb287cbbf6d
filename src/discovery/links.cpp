/*
 * Matches a packet's source address to a served interface, by scope or by comparing address
 * prefixes bit by bit. `link_of` returns a pointer into the caller's vector, valid only while that
 * vector is left unchanged.
 */
#include "discovery/links.hpp"

#include <algorithm>

namespace corvane::mdns {
namespace {

std::vector<unsigned char> bytes_of(const boost::asio::ip::address& address) {
    if (address.is_v4()) {
        auto b = address.to_v4().to_bytes();
        return {b.begin(), b.end()};
    }
    auto b = address.to_v6().to_bytes();
    return {b.begin(), b.end()};
}

} // namespace

bool same_subnet(const boost::asio::ip::address& address, const InterfaceAddress& iface_address) {
    if (address.is_v4() != iface_address.address.is_v4()) return false;
    auto a = bytes_of(address);
    auto b = bytes_of(iface_address.address);
    unsigned bits = std::min<unsigned>(iface_address.prefix_length, static_cast<unsigned>(a.size() * 8));
    for (unsigned i = 0; i < bits; ++i) {
        auto mask = static_cast<unsigned char>(0x80 >> (i % 8));
        if ((a[i / 8] & mask) != (b[i / 8] & mask)) return false;
    }
    return true;
}

const NetInterface* link_of(const std::vector<NetInterface>& interfaces, boost::asio::ip::address source,
                            unsigned scope_id) {
    if (source.is_v6() && source.to_v6().is_v4_mapped())
        source = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, source.to_v6());
    // Link-local IPv6 addresses use the same prefix on every link, so a subnet match could pick
    // the wrong interface.
    if (source.is_v6() && source.to_v6().is_link_local()) {
        auto found = std::find_if(interfaces.begin(), interfaces.end(), [&](const auto& i) { return i.index == scope_id; });
        return found == interfaces.end() ? nullptr : &*found;
    }
    for (const auto& iface : interfaces)
        for (const auto& a : iface.addresses)
            if (same_subnet(source, a)) return &iface;
    auto v4_link_local = source.is_v4() && (source.to_v4().to_uint() >> 16) == 0xA9FE;
    return v4_link_local && interfaces.size() == 1 ? &interfaces.front() : nullptr;
}

} // namespace corvane::mdns
