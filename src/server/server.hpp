// The WebSocket listener and the connection tasks it starts.
#pragma once

#include "base/error.hpp"
#include "net/accepting.hpp"
#include "server/shared.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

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

/// Whether a browser page may open this WebSocket: no Origin (phones send none), or an Origin
/// naming the same host as the Host header, where that host is an IP literal, "localhost" or
/// a ".local" name.
bool origin_allowed(std::string_view origin, std::string_view host);

} // namespace corvane
