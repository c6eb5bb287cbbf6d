// The address under which a peer's attempts (PINs, prompts, unauthenticated connections) are
// counted.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <string>

namespace corvane {

/// An IPv4 address (also in its IPv4-mapped IPv6 form) as it stands; an IPv6 address by its /64
/// network, which one host on a link can fill with as many addresses as it likes.
std::string attempt_source(const boost::asio::ip::address& address);

} // namespace corvane
