// Which of the served links a packet came from. A responder answers only its own links
// (RFC 6762, section 11): a routed host must learn nothing, nor have replies reflected at others.
#pragma once

#include "discovery/interfaces.hpp"

#include <boost/asio/ip/address.hpp>

#include <vector>

namespace corvane::mdns {

/// Whether `address` lies in the subnet of `iface_address`.
bool same_subnet(const boost::asio::ip::address& address, const InterfaceAddress& iface_address);

/// The interface whose link `source` is on: an IPv6 link-local source by its scope, any other
/// by the subnets of the interfaces' addresses, an IPv4 link-local source (169.254/16) outside
/// them when only one interface is served. Null for a source on none of them.
const NetInterface* link_of(const std::vector<NetInterface>& interfaces, boost::asio::ip::address source,
                            unsigned scope_id);

} // namespace corvane::mdns
