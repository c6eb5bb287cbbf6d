// Opening a listening TCP socket that a restarted program can open again at once, and that no
// other program can take over while it listens (the pairing page's).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace corvane {

/// Opens, binds and listens at `where`. On Linux with address reuse, so that the connections of
/// an earlier run still closing (TIME_WAIT) do not keep the port (Linux never lets two sockets
/// listen on one port this way); on Windows with exclusive use, so that no other program can
/// bind the same port over this one.
boost::system::error_code listen_on(boost::asio::ip::tcp::acceptor& acceptor,
                                    const boost::asio::ip::tcp::endpoint& where);

} // namespace corvane
