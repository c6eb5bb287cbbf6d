// The reader and writer tasks of a connection, and the state they share with the session.
#include "server/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <optional>

namespace corvane {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {
// Buffers that grew past this for one large message are given back after it.
constexpr std::size_t kept_buffer_capacity = 64 * 1024;
} // namespace

Connection::Connection(asio::ip::tcp::socket socket, SharedHandle shared_state)
    : ws(std::move(socket)),
      shared(std::move(shared_state)),
      outbound(std::make_shared<Outbound>(ws.get_executor())),
      loop_wake(ws.get_executor()),
      reader_wake(ws.get_executor()),
      writer_stopped(ws.get_executor()),
      unpaired_limit(ws.get_executor()) {
    ws.read_message_max(unauthenticated_message_max);
    ws.auto_fragment(false); // every message goes out as one frame, whatever its size
}

void Connection::push(Incoming item) {
    inbound_bytes += item.payload.size();
    inbound.push_back(std::move(item));
    // The reader is done with this message: the session handles it at once, on the reader's turn.
    loop_wake.notify_now();
}

Incoming Connection::pop() {
    Incoming item = std::move(inbound.front());
    inbound.pop_front();
    inbound_bytes -= item.payload.size();
    reader_wake.notify();
    return item;
}

websocket::close_reason close_reason_for(Ending why) {
    switch (why) {
    case Ending::forgotten: {
        websocket::close_reason forgotten(close_code_forgotten);
        forgotten.reason = "this computer no longer trusts this phone; pair it again";
        return forgotten;
    }
    case Ending::unpaired:
        return {websocket::close_code::policy_error, "not paired in time; connect again to pair"};
    case Ending::quitting:
        break;
    }
    return {websocket::close_code::going_away, "the computer is shutting down Corvane"};
}

void Connection::end_from_outside(Ending why) {
    if (session_over) return;
    close_reason = close_reason_for(why);
    phone_gone->withdraw(); // a question still open about it is closed
    inbound.clear();
    inbound_bytes = 0;
    push(Incoming{});
}

void Connection::note_authed(bool now_authed) {
    if (!now_authed || authed) return;
    authed = true;
    ws.read_message_max(authenticated_message_max);
    shared->strangers.authenticated(stranger_id);
    unpaired_limit.cancel();
}

void Connection::release_close_if_done() {
    auto& gate = ws.next_layer();
    if (!gate.holding()) return;
    if (session_over || (inbound.empty() && !handling && written >= outbound->queued())) gate.release();
}

asio::awaitable<void> read_loop(std::shared_ptr<Connection> c) {
    beast::flat_buffer buffer;
    for (;;) {
        while (!c->session_over && !c->has_room()) co_await c->reader_wake.wait();
        c->reading = true;
        c->reading_since = std::chrono::steady_clock::now();
        auto [ec, n] = co_await c->ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
        c->reading = false;
        c->heard = true;
        if (ec) {
            c->phone_gone->withdraw();
            break;
        }
        if (c->session_over) { // read on only so that the closing handshake completes
            buffer.clear();
            continue;
        }
        if (!c->authed) c->shared->strangers.heard(c->stranger_id);
        bool text = c->ws.got_text();
        std::string_view message(static_cast<const char*>(buffer.data().data()), buffer.size());
        // Motion goes straight to the injector when nothing queued before it could be overtaken.
        if (!text && c->authed && c->loop_idle && c->inbound.empty()) feed_motion(*c->shared, *c->outbound, message);
        else c->push(Incoming{text ? Incoming::Kind::Text : Incoming::Kind::Binary, std::string(message)});
        buffer.clear();
        if (buffer.capacity() > kept_buffer_capacity) buffer = beast::flat_buffer();
    }
    c->push(Incoming{});
}

asio::awaitable<void> write_loop(std::shared_ptr<Connection> c) {
    std::string text;
    bool failed = false;
    for (;;) {
        auto [ec, item] = co_await c->outbound->channel().async_receive(asio::as_tuple(asio::use_awaitable));
        if (ec || !item) break;
        if (c->outbound->revoked()) continue; // its phone was forgotten: only the close goes out
        text.clear();
        encode_to(text, *item);
        c->ws.text(true);
        auto [wec, n] = co_await c->ws.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
        if (wec) {
            failed = true;
            break;
        }
        ++c->written;
        if (text.capacity() > kept_buffer_capacity) std::string().swap(text);
        c->release_close_if_done();
    }
    c->outbound->channel().close(); // later messages are dropped
    if (!failed) co_await c->ws.async_close(c->close_reason, asio::as_tuple(asio::use_awaitable));
    c->abort(); // whatever the close did, the reader stops too
    c->writer_done = true;
    c->writer_stopped.notify();
}

} // namespace corvane

namespace corvane {

asio::awaitable<void> watch_liveness(std::weak_ptr<Connection> weak) {
    std::optional<asio::steady_timer> timer;
    int silent_looks = 0;
    for (;;) {
        auto looked = std::chrono::steady_clock::now();
        {
            auto c = weak.lock();
            if (!c || c->session_over || c->writer_done) co_return;
            if (!timer) timer.emplace(c->ws.get_executor());
            timer->expires_at(looked + liveness_interval);
        }
        // The wait holds no reference: a connection that ends meanwhile is freed at once.
        co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
        auto c = weak.lock();
        if (!c || c->session_over || c->writer_done) co_return;
        bool silent = !c->heard && c->reading && c->reading_since <= looked;
        c->heard = false;
        if (!silent) {
            silent_looks = 0;
            continue;
        }
        if (++silent_looks >= 2) {
            c->phone_gone->withdraw();
            c->abort();
            co_return;
        }
        auto [ec] = co_await c->ws.async_ping({}, asio::as_tuple(asio::use_awaitable));
        (void)ec; // a failed ping ends the connection through its reader
    }
}

} // namespace corvane
