// The WebSocket listener: binds 0.0.0.0 at the configured port and starts one task per peer.
#include "base/logging.hpp"
#include "base/platform.hpp"
#include "net/accepting.hpp"
#include "server/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

namespace corvane {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::string socket_address(const tcp::endpoint& peer) {
    return fmt::format("{}:{}", peer.address().to_string(), peer.port());
}

} // namespace

// Setup is a chain: each step runs only if `ec` is still clear, so the first failure is the one
// reported, with the port added. After that the loop ends only when accept_next gives an error.
asio::awaitable<Error> run(SharedHandle shared, ConnectionPlacement place) {
    auto port = shared->config.with([](const Config& c) { return c.port; });
    auto ex = co_await asio::this_coro::executor;
    tcp::acceptor acceptor(ex);
    boost::system::error_code ec;
    acceptor.open(tcp::v4(), ec);
    // The option must be set between open and bind to have an effect on the bind. Whether it is
    // set at all depends on the platform.
    if (!ec && platform::listener_address_reuse()) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind({asio::ip::address_v4::any(), port}, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) co_return Error(ec.message()).context(fmt::format("binding 0.0.0.0:{}", port));
    log::info(log::server, fmt::format("listening on 0.0.0.0:{}", port));

    ShortageReport shortage;
    shortage.began = [](const std::string& why) {
        log::warn(log::server, "accepting connections failed, retrying: " + why);
    };
    for (;;) {
        // Each connection's tasks run one at a time: they never need locks.
        auto accepted = co_await accept_next(acceptor, shortage, place);
        if (!accepted) co_return std::move(accepted).error();
        auto socket = std::move(*accepted);
        boost::system::error_code pec;
        auto peer = socket.remote_endpoint(pec);
        // A peer can disconnect between the accept and this call. That concerns one socket only,
        // so the loop goes on instead of ending the listener.
        if (pec) continue; // gone already
        if (!peer_allowed(peer.address())) {
            log::warn(log::server, "rejected non-local peer", {{"peer", socket_address(peer)}});
            socket.close(pec);
            continue;
        }
        // The executor is fetched before the call because the socket is moved in the same argument
        // list, where the order of evaluation is not fixed.
        auto home = socket.get_executor();
        asio::co_spawn(home, handle_conn(std::move(socket), peer, shared),
                       [peer](std::exception_ptr failure, Result<void> result) {
                           // When the task threw, `result` does not come from it, so it is
                           // replaced by an error. Exceptions and returned errors then reach the
                           // same log line, and neither gets out to stop the listener.
                           if (failure) result = Error("the connection task failed");
                           if (!result)
                               log::debug(log::server, "session ended: " + result.error().to_string(),
                                          {{"peer", socket_address(peer)}});
                       });
    }
}

} // namespace corvane
