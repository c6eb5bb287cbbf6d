// Receiving a datagram together with the address it was sent to, which tells a query sent to
// this host alone from one sent to the mDNS group. Like the interface listing, the one piece
// each platform answers: src/linux/base/datagrams.cpp (recvmsg) and src/win/base/datagrams.cpp
// (WSARecvMsg).
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <optional>
#include <span>

namespace corvane::mdns {

/// Asks the system to tell each datagram's destination address; false when it cannot.
bool report_destinations(boost::asio::ip::udp::socket& socket, bool v6);

/// One waiting datagram: its size, its sender in `from` and, when the system said, its
/// destination in `to`. Call only once the socket is readable; `ec` says why nothing was read.
std::size_t receive_datagram(boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                             boost::asio::ip::udp::endpoint& from, std::optional<boost::asio::ip::address>& to,
                             boost::system::error_code& ec);

} // namespace corvane::mdns
