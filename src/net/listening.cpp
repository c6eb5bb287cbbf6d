#include "net/listening.hpp"

#include "base/platform.hpp"
#include "net/socket_errors.hpp"

#include <boost/system/errc.hpp>

#include <fmt/format.h>

namespace corvane {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

#ifdef SO_EXCLUSIVEADDRUSE
// Windows' own option (its address reuse would let a second socket bind over this one).
using exclusive_address_use = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif

} // namespace

boost::system::error_code listen_on(tcp::acceptor& acceptor, const tcp::endpoint& where) {
    boost::system::error_code ec;
    acceptor.open(where.protocol(), ec);
    if (!ec && platform::listener_address_reuse())
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
#ifdef SO_EXCLUSIVEADDRUSE
    if (!ec) acceptor.set_option(exclusive_address_use(true), ec);
#endif
    if (!ec) acceptor.bind(where, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
    }
    return ec;
}

Result<tcp::acceptor> bind_listener(const asio::any_io_executor& executor, std::uint16_t port,
                                    boost::system::error_code& ec) {
    tcp::acceptor acceptor(executor);
    ec = {};
    // Not exclusive on Windows: a port held that way may stay unusable after the program ends until
    // its connections have closed, and a new server must take the port at once after a Quit.
    acceptor.open(tcp::v4(), ec);
    if (!ec && platform::listener_address_reuse()) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind({asio::ip::address_v4::any(), port}, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Error(socket_error_text(ec)).context(fmt::format("binding 0.0.0.0:{}", port));
    return acceptor;
}

bool port_in_use(const boost::system::error_code& failure) {
    namespace errc = boost::system::errc;
    // Windows answers WSAEACCES for a port another program holds exclusively.
    return failure == errc::make_error_condition(errc::address_in_use) ||
           failure == errc::make_error_condition(errc::permission_denied);
}

std::string port_in_use_text(std::uint16_t port) {
    return fmt::format("Port {} is used by another program, so Corvane cannot serve phones.\n\n"
                       "Close that program and start Corvane again, or give Corvane another port: "
                       "start it once with --port and a free number (for example --port {}).",
                       port, port == 65535 ? 1978 : port + 2);
}

} // namespace corvane
