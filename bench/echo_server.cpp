#include "echo_server.hpp"

#include "thread_stats.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <memory>

namespace corvane::bench {

namespace asio = boost::asio;
using asio::ip::tcp;

Relay::Relay() : thread_([this] {
    name_thread("relay");
    run();
}) {}

Relay::~Relay() { stop(); }

void Relay::pass(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (stopping_) {
        // Unlocked first, since a job that calls `pass` again would otherwise deadlock on the
        // mutex.
        lock.unlock();
        job();
        return;
    }
    jobs_.push_back(std::move(job));
    // A relay busy with a batch needs no wake-up: it checks the queue again before it sleeps.
    bool wake = sleeping_;
    lock.unlock();
    if (wake) ready_.notify_one();
}

void Relay::stop() {
    {
        // Setting the flag under the lock keeps it from slipping in between the relay's check and
        // its sleep, where the notification would be lost.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void Relay::run() {
    std::deque<std::function<void()>> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        sleeping_ = true;
        ready_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        sleeping_ = false;
        // Woken with nothing queued means stopping. If `stop` comes with three jobs queued, they
        // run as one batch and the next round returns here.
        if (jobs_.empty()) return;
        batch.swap(jobs_);
        lock.unlock();
        for (auto& job : batch) job();
        // Jobs are destroyed without the lock held, and the next swap leaves `jobs_` an empty
        // queue.
        batch.clear();
        lock.lock();
    }
}

namespace {

auto tuple_awaitable() { return asio::as_tuple(asio::use_awaitable); }

// Completes on `executor` once the relay has passed it on.
template <class Token>
auto async_relay(Relay& relay, asio::any_io_executor executor, Token&& token) {
    return asio::async_initiate<Token, void()>(
        [&relay, executor](auto handler) {
            // std::function wants a copyable job; the handler itself is move-only.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            relay.pass([executor, shared] { asio::post(executor, [shared] { std::move(*shared)(); }); });
        },
        token);
}

asio::awaitable<void> echo_connection(tcp::socket socket, Relay* relay) {
    std::array<unsigned char, 512> buffer{};
    for (;;) {
        auto [rec, n] = co_await socket.async_read_some(asio::buffer(buffer), tuple_awaitable());
        // A peer that closes also arrives here as an error, which ends the connection.
        if (rec) co_return;
        if (relay) co_await async_relay(*relay, socket.get_executor(), asio::use_awaitable);
        auto [wec, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), n), tuple_awaitable());
        if (wec) co_return;
    }
}

// Owns its acceptor, so that the acceptor goes with its loop, after the loop's thread has ended.
asio::awaitable<void> echo_listener(tcp::acceptor acceptor, Runtime& runtime, Relay* relay) {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(runtime.next_executor(), tuple_awaitable());
        if (ec) co_return;
        socket.set_option(tcp::no_delay(true), ec);
        // Taken before the call, because argument evaluation order is unspecified and the socket
        // could already be moved from.
        auto connection_executor = socket.get_executor();
        asio::co_spawn(connection_executor, echo_connection(std::move(socket), relay), asio::detached);
    }
}

} // namespace

EchoServer::EchoServer(unsigned threads, EchoKind kind) : runtime_(threads) {
    // The acceptor listens as soon as it is constructed, so clients can connect to `port()` once
    // the constructor returns.
    tcp::acceptor acceptor(runtime_.executor(), {asio::ip::address_v4::loopback(), 0});
    port_ = acceptor.local_endpoint().port();
    Relay* relay = nullptr;
    if (kind == EchoKind::relayed) relay = &relay_.emplace();
    asio::co_spawn(runtime_.executor(), echo_listener(std::move(acceptor), runtime_, relay), asio::detached);
    runtime_.start();
}

// The relay stops first: a connection that still passes a job after that runs it itself.
EchoServer::~EchoServer() {
    if (relay_) relay_->stop();
}

} // namespace corvane::bench
