/*
 * Tries a port by really opening, binding and listening on it; each step runs only if those before
 * it succeeded.
 */
#include "net/port_probe.hpp"

#include "base/platform.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace corvane {

bool port_is_free(std::uint16_t port) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    boost::system::error_code ec;
    acceptor.open(asio::ip::tcp::v4(), ec);
    // Set before bind, because the option affects whether the bind itself succeeds.
    if (!ec && platform::listener_address_reuse()) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind({asio::ip::address_v4::any(), port}, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return !ec;
}

} // namespace corvane
