// The WebSocket listener and the connection tasks it starts.
#pragma once

#include "base/error.hpp"
#include "net/accepting.hpp"
#include "server/shared.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// Private, loopback and link-local addresses (and IPv4-mapped forms of them) are admitted.
bool peer_allowed(const boost::asio::ip::address& address);

/// Listens on 0.0.0.0 at the configured port until accepting fails; gives only that error.
/// Each connection runs where `place` says (on the listener's executor when it is empty).
boost::asio::awaitable<Error> run(SharedHandle shared, ConnectionPlacement place = {});
/// The same on a socket already bound (start-up binds it before anything is advertised).
boost::asio::awaitable<Error> run(SharedHandle shared, boost::asio::ip::tcp::acceptor acceptor,
                                  ConnectionPlacement place = {});

/// One admitted connection from the upgrade to its end.
boost::asio::awaitable<Result<void>> handle_conn(boost::asio::ip::tcp::socket socket,
                                                 boost::asio::ip::tcp::endpoint peer, SharedHandle shared);

/// Where a browser may open this WebSocket from: the port it listens on, the pairing page's
/// port, and this computer's own names ("localhost", the host name and its ".local" name), in
/// lower case.
struct OwnOrigins {
    std::uint16_t port = 0;
    std::uint16_t page_port = 0;
    std::vector<std::string> names;
};
OwnOrigins own_origins(std::uint16_t port, std::uint16_t page_port, const std::optional<std::string>& host_name);

/// Whether a request with this Origin and Host may open the WebSocket. Without an Origin (what
/// a phone sends) it may. A browser's origin (scheme, host and port, RFC 6454) must be this
/// endpoint's own, or the pairing page's (http on 127.0.0.1 or localhost at the page port),
/// and Host must name this port; every host named must be an address literal or one of this
/// computer's own names.
bool origin_allowed(std::string_view origin, std::string_view host, const OwnOrigins& own);

} // namespace corvane
