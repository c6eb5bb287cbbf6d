#include "net/accepting.hpp"

#include "net/accept_errors.hpp"
#include "net/socket_errors.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<Result<tcp::socket>> accept_next(tcp::acceptor& acceptor, ShortageReport& report,
                                                 const ConnectionPlacement& place) {
    auto ex = acceptor.get_executor();
    for (;;) {
        // A placed connection's loop is run by one thread, which already keeps its tasks apart.
        auto home = place ? place() : asio::any_io_executor(asio::make_strand(ex));
        auto [ec, socket] = co_await acceptor.async_accept(home, asio::as_tuple(asio::use_awaitable));
        if (!ec) {
            if (report.active && report.ended) report.ended();
            report.active = false;
            co_return std::move(socket);
        }
        if (!accept_error_is_transient(ec)) co_return Error(socket_error_text(ec));
        // Connections that end give back what is short: try again soon, and say so only once.
        if (!report.active && report.began) report.began(socket_error_text(ec));
        report.active = true;
        asio::steady_timer pause(ex, accept_retry_pause);
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
}

} // namespace corvane
