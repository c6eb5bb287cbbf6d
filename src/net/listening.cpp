#include "net/listening.hpp"

#include "base/platform.hpp"
#include "net/socket_errors.hpp"

#include <boost/system/errc.hpp>

#include <fmt/format.h>

namespace corvane {

namespace asio = boost::asio;
using asio::ip::tcp;

Result<tcp::acceptor> bind_listener(const asio::any_io_executor& executor, std::uint16_t port,
                                    boost::system::error_code& ec) {
    tcp::acceptor acceptor(executor);
    ec = {};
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
