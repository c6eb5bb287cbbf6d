// The WebSocket listener: binds 0.0.0.0 at the configured port and starts one task per peer.
#include "base/logging.hpp"
#include "net/accepting.hpp"
#include "net/listening.hpp"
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

asio::awaitable<Error> run(SharedHandle shared, ConnectionPlacement place) {
    auto port = shared->config.with([](const Config& c) { return c.port; });
    boost::system::error_code failure;
    auto acceptor = bind_listener(co_await asio::this_coro::executor, port, failure);
    if (!acceptor) co_return std::move(acceptor).error();
    co_return co_await run(std::move(shared), std::move(*acceptor), std::move(place));
}

asio::awaitable<Error> run(SharedHandle shared, tcp::acceptor acceptor, ConnectionPlacement place) {
    boost::system::error_code ec;
    auto port = acceptor.local_endpoint(ec).port();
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
        if (pec) continue; // gone already
        if (!peer_allowed(peer.address())) {
            log::warn(log::server, "rejected non-local peer", {{"peer", socket_address(peer)}});
            socket.close(pec);
            continue;
        }
        auto home = socket.get_executor();
        asio::co_spawn(home, handle_conn(std::move(socket), peer, shared),
                       [peer](std::exception_ptr failure, Result<void> result) {
                           if (failure) result = Error("the connection task failed");
                           if (!result)
                               log::debug(log::server, "session ended: " + result.error().to_string(),
                                          {{"peer", socket_address(peer)}});
                       });
    }
}

} // namespace corvane
