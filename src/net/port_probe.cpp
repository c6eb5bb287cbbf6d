#include "net/port_probe.hpp"

#include "net/listening.hpp"

#include <boost/asio/io_context.hpp>

namespace corvane {

bool port_is_free(std::uint16_t port) {
    boost::asio::io_context io;
    boost::system::error_code ec;
    return bind_listener(io.get_executor(), port, ec).has_value();
}

} // namespace corvane
