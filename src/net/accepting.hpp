// Accepting connections in a listener loop that outlives a passing shortage of descriptors or
// buffers: each connection runs serially, on a loop of its own thread or on a strand.
#pragma once

#include "base/error.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <string>

namespace corvane {

/// What a listener says about a shortage: once when it begins (with the system's text), and
/// optionally once when accepting works again.
struct ShortageReport {
    std::function<void(const std::string&)> began;
    std::function<void()> ended;
    bool active = false;
};

/// Where a new connection runs: an executor of the runtime, chosen per connection. Its loop must
/// be run by exactly one thread: the connection's tasks rely on running one at a time.
using ConnectionPlacement = std::function<boost::asio::any_io_executor()>;

/// The next connection, on the executor `place` gives (a new strand of the acceptor's when it
/// is empty). Transient failures are waited out (`accept_retry_pause` each); gives an error only
/// when the listening socket itself is unusable.
boost::asio::awaitable<Result<boost::asio::ip::tcp::socket>> accept_next(boost::asio::ip::tcp::acceptor& acceptor,
                                                                         ShortageReport& report,
                                                                         const ConnectionPlacement& place = {});

} // namespace corvane
