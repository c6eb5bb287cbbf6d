#include "net/listening.hpp"

#include "base/platform.hpp"

namespace corvane {
namespace {

#ifdef SO_EXCLUSIVEADDRUSE
// Windows' own option (its address reuse would let a second socket bind over this one).
using exclusive_address_use = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif

} // namespace

boost::system::error_code listen_on(boost::asio::ip::tcp::acceptor& acceptor,
                                    const boost::asio::ip::tcp::endpoint& where) {
    boost::system::error_code ec;
    acceptor.open(where.protocol(), ec);
    if (!ec && platform::listener_address_reuse())
        acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
#ifdef SO_EXCLUSIVEADDRUSE
    if (!ec) acceptor.set_option(exclusive_address_use(true), ec);
#endif
    if (!ec) acceptor.bind(where, ec);
    if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
    }
    return ec;
}

} // namespace corvane
