// Binding the phones' port: one place for the listener and for the probe that looks whether
// another program holds it.
#pragma once

#include "base/error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <string>

namespace corvane {

/// A listening socket on 0.0.0.0:port. A failure reads "binding 0.0.0.0:{port}" with the cause in
/// words; `failure` keeps the system's code.
Result<boost::asio::ip::tcp::acceptor> bind_listener(const boost::asio::any_io_executor& executor, std::uint16_t port,
                                                     boost::system::error_code& failure);

/// Whether a failed bind means that another program holds the port.
bool port_in_use(const boost::system::error_code& failure);

/// What the person at the computer is told when another program holds the port.
std::string port_in_use_text(std::uint16_t port);

} // namespace corvane
