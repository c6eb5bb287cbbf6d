// Benchmark phones: WebSocket clients that authenticate with a trusted token, and the plain TCP
// client used for the loopback round trip they are compared with.
#pragma once

#include "base/error.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::bench {

using PhoneSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

/// Connects to 127.0.0.1:port (Nagle off), upgrades, says hello with phone `index`'s token
/// and waits for the welcome.
boost::asio::awaitable<Result<std::unique_ptr<PhoneSocket>>> open_phone(std::uint16_t port, std::size_t index);

/// A plain TCP connection to 127.0.0.1:port with Nagle off.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> open_tcp(std::uint16_t port);

/// One 5-byte motion record moving the pointer by (dx, dy). The benchmarks put a 32-bit
/// sequence number in it: low half in dx, high half in dy.
std::array<unsigned char, 5> motion_record(std::uint32_t sequence);
/// The sequence number that `motion_record` put into the move (dx, dy).
std::uint32_t motion_sequence(std::int32_t dx, std::int32_t dy);

/// The "id" of a server message such as {"t":"ack","id":7}; nothing when it has none.
std::optional<std::uint64_t> message_id(std::string_view text);

} // namespace corvane::bench
