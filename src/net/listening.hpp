// Opening listening TCP sockets: one place for the listener, the pairing page and the probe that looks
// whether another program holds the phones' port. A restarted program can open them again at once,
// and no other program can take one over while it listens.
#pragma once

#include "base/error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

namespace corvane {

/// Opens, binds and listens at `where`. On Linux with address reuse, so that the connections of
/// an earlier run still closing (TIME_WAIT) do not keep the port (Linux never lets two sockets
/// listen on one port this way); on Windows with exclusive use, so that no other program can
/// bind the same port over this one.
boost::system::error_code listen_on(boost::asio::ip::tcp::acceptor& acceptor,
                                    const boost::asio::ip::tcp::endpoint& where);

/// The phones' listening socket on 0.0.0.0:port: with address reuse on Linux, as `listen_on`, but
/// not exclusive on Windows (see the source). A failure reads
/// "binding 0.0.0.0:{port}" with the cause in words; `failure` keeps the system's code.
Result<boost::asio::ip::tcp::acceptor> bind_listener(const boost::asio::any_io_executor& executor, std::uint16_t port,
                                                     boost::system::error_code& failure);

/// Whether a failed bind means that another program holds the port.
bool port_in_use(const boost::system::error_code& failure);

/// What the person at the computer is told when another program holds the port.
std::string port_in_use_text(std::uint16_t port);

} // namespace corvane
