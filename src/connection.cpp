// One connection: WebSocket upgrade, reader and writer tasks, the hello, and the session loop.
#include "logging.hpp"
#include "server.hpp"
#include "server_messages.hpp"
#include "session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <array>
#include <random>

namespace corvane {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Ws = websocket::stream<tcp::socket>;

// Covers the wait in await_hello alone: it starts once the upgrade is complete and no longer
// matters after the first message has arrived.
constexpr auto hello_timeout = std::chrono::seconds(10);
// How long the writer may go on delivering what was queued before the end to a phone that no
// longer reads.
constexpr auto drain_limit = std::chrono::seconds(5);

// With this token a failed operation hands its error code back as the first tuple element instead
// of throwing, so callers unpack the code and decide for themselves.
auto tuple_awaitable() { return asio::as_tuple(asio::use_awaitable); }

// Turns WebSocket data messages into inbound items until the connection ends; an End item
// tells the session loop that nothing more will come.
asio::awaitable<void> read_loop(std::shared_ptr<Ws> ws, std::shared_ptr<InboundChannel> inbound) {
    // The coroutine holds its own shared pointers to the stream and the channel, because it runs
    // detached and may outlast handle_conn.
    beast::flat_buffer buffer;
    for (;;) {
        auto [ec, n] = co_await ws->async_read(buffer, tuple_awaitable());
        if (ec) break;
        // got_text describes the message just read, so it has to be asked before the next read
        // begins.
        Incoming item{ws->got_text() ? Incoming::Kind::Text : Incoming::Kind::Binary,
                      beast::buffers_to_string(buffer.data())};
        // async_read appends to the buffer; without this the next message would arrive with the
        // current one still in front of it.
        buffer.consume(buffer.size());
        // Suspends while the channel is full, so a slow session also slows down reading from the
        // socket.
        auto [sent] = co_await inbound->async_send({}, std::move(item), tuple_awaitable());
        if (sent) co_return; // the session side is gone
    }
    Incoming end;
    co_await inbound->async_send({}, std::move(end), tuple_awaitable());
}

// Writes queued messages as text frames; at the end marker closes the WebSocket.
asio::awaitable<void> write_loop(std::shared_ptr<Ws> ws, OutboundHandle out,
                                 std::shared_ptr<asio::steady_timer> finished) {
    // Kept outside the loop so that its memory is reused from one message to the next.
    std::string text;
    bool failed = false;
    for (;;) {
        auto [ec, item] = co_await out->channel().async_receive(tuple_awaitable());
        // An item without a value is the end marker; an error code means the channel itself can
        // deliver nothing more.
        if (ec || !item) break;
        text.clear();
        encode_to(text, *item);
        ws->text(true);
        auto [wec, n] = co_await ws->async_write(asio::buffer(text), tuple_awaitable());
        if (wec) {
            failed = true;
            break;
        }
    }
    // Comes before the closing handshake, which may take a while: nothing would take out messages
    // queued during it.
    out->channel().close(); // later messages are dropped
    // After a failed write a closing handshake has no working connection to run on, so the socket
    // is closed directly. Otherwise async_close sends the close frame and waits for the peer's.
    if (failed) {
        boost::system::error_code ignored;
        beast::get_lowest_layer(*ws).close(ignored);
    } else {
        co_await ws->async_close(websocket::close_code::normal, tuple_awaitable());
    }
    // The timer serves as a signal: cancelling it wakes the wait in end_session.
    finished->cancel();
}

// Ends the session: no more inbound items, the writer delivers what is queued, then closes.
asio::awaitable<void> end_session(std::shared_ptr<Ws> ws, InboundChannel& inbound, Outbound& out,
                                  asio::steady_timer& writer_finished) {
    // A send started on the closed channel fails, which read_loop takes as its cue to return.
    inbound.close();
    asio::steady_timer limit(co_await asio::this_coro::executor, drain_limit);
    // The comma operator calls end() first and then sets up the wait for the writer. Whichever
    // side of || completes first cancels the other, and index() tells which it was: 0 for the
    // writer, 1 for the time limit.
    auto drained = co_await ((out.end(), writer_finished.async_wait(tuple_awaitable())) ||
                             limit.async_wait(tuple_awaitable()));
    // Closing the socket makes the writer's pending operation fail, so the detached write_loop can
    // finish too.
    if (drained.index() == 1) {
        boost::system::error_code ignored;
        beast::get_lowest_layer(*ws).close(ignored); // the phone stopped reading
    }
}

// One turn's event for the session loop.
struct Turn {
    // At most one of the three is set. A turn can also be empty, after a lag report or a closed
    // feed, and then the loop simply goes round again.
    std::optional<Incoming> inbound;
    std::optional<Clip> clip;
    std::optional<AppInfo> focus;
};

class SessionLoop {
public:
    // Stores references, so the session, the channel and both receivers must outlive the loop;
    // run_session declares the receivers before it for that reason.
    SessionLoop(Session& session, InboundChannel& inbound, BroadcastReceiver<AppInfo>& focus,
                BroadcastReceiver<Clip>& clipboard)
        : s_(session), inbound_(inbound), focus_(focus), clipboard_(clipboard), random_(std::random_device{}()) {}

    asio::awaitable<void> run() {
        for (;;) {
            // What is ready is taken without suspending; wait_any runs when all usable sources
            // came up empty.
            auto turn = take_ready();
            if (!turn) turn = co_await wait_any();
            if (turn->inbound) {
                if (!co_await on_inbound(std::move(*turn->inbound))) co_return;
            } else if (turn->clip) {
                // A clip is taken off the receiver even when the phone does not watch the
                // clipboard, so clips passed over here are not replayed when watching is switched
                // on later.
                if (s_.clip_watch) co_await s_.send(reply::clipboard(std::move(turn->clip->text), turn->clip->concealed));
            } else if (turn->focus) {
                co_await s_.send(reply::focus(std::move(turn->focus->name), std::move(turn->focus->bundle)));
            }
        }
    }

private:
    // Looks at the ready sources in a random order, so none is favoured; nothing if none is ready.
    std::optional<Turn> take_ready() {
        // Sources are 0 inbound, 1 clipboard, 2 focus. With the order {2, 0, 1} focus is tried
        // first, then inbound. When inbound and clipboard are both ready, each comes first in
        // three of the six orders, so a flood of messages cannot starve the clips.
        std::array<int, 3> order{0, 1, 2};
        std::shuffle(order.begin(), order.end(), random_);
        for (int source : order) {
            Turn turn;
            if (source == 0) {
                // The handler runs when there is an item or the channel is closed; otherwise
                // turn.inbound stays empty. A closed channel is turned into a default Incoming,
                // the End item.
                inbound_.try_receive([&](boost::system::error_code ec, Incoming item) {
                    turn.inbound = ec ? Incoming{} : std::move(item);
                });
            } else if (s_.authed && source == 1 && clipboard_open_) {
                // Both feeds are held back until the session is authenticated, so an unapproved
                // phone learns nothing about the desktop.
                take(clipboard_.try_receive(), turn.clip, clipboard_open_);
            } else if (s_.authed && source == 2 && focus_open_) {
                take(focus_.try_receive(), turn.focus, focus_open_);
            }
            // A lag report or a closed feed leaves the turn empty, and the next source in the
            // order gets its chance.
            if (turn.inbound || turn.clip || turn.focus) return turn;
        }
        return std::nullopt;
    }

    template <class T>
    static void take(broadcast::TryResult<T> result, std::optional<T>& into, bool& open) {
        if (auto* item = std::get_if<T>(&result)) into = std::move(*item);
        // Clearing the flag keeps take_ready from asking this source again.
        if (std::holds_alternative<broadcast::Closed>(result)) open = false;
        // A lag report only says that items were missed: they are skipped.
    }

    template <class T>
    static void take(broadcast::RecvResult<T> result, std::optional<T>& into, bool& open) {
        if (auto* item = std::get_if<T>(&result)) into = std::move(*item);
        if (std::holds_alternative<broadcast::Closed>(result)) open = false;
    }

    asio::awaitable<std::optional<Turn>> wait_any() {
        Turn turn;
        // Without authentication, or with both feeds closed, inbound is the one source worth
        // waiting for. The condition is tested on each call, so the feeds join in on the first
        // wait after authed is set.
        if (!s_.authed || !(clipboard_open_ || focus_open_)) {
            auto [ec, item] = co_await inbound_.async_receive(tuple_awaitable());
            turn.inbound = ec ? Incoming{} : std::move(item);
            co_return turn;
        }
        // The first receive to complete cancels the other two; the variant's index follows the
        // order of the operands.
        auto first = co_await (inbound_.async_receive(tuple_awaitable()) ||
                               clipboard_.async_receive(tuple_awaitable()) || focus_.async_receive(tuple_awaitable()));
        if (first.index() == 0) {
            auto& [ec, item] = std::get<0>(first);
            turn.inbound = ec ? Incoming{} : std::move(item);
        } else if (first.index() == 1) {
            auto& [ec, result] = std::get<1>(first);
            // On an error the turn stays empty and run() tries again.
            if (!ec) take(std::move(result), turn.clip, clipboard_open_);
        } else {
            auto& [ec, result] = std::get<2>(first);
            if (!ec) take(std::move(result), turn.focus, focus_open_);
        }
        co_return turn;
    }

    // Gives false when the session must end.
    asio::awaitable<bool> on_inbound(Incoming item) {
        switch (item.kind) {
        case Incoming::Kind::End:
            co_return false;
        case Incoming::Kind::Binary:
            // Motion that arrives before authentication is dropped without an answer.
            if (s_.authed) feed_motion(item.payload);
            co_return true;
        case Incoming::Kind::Text:
            break;
        }
        auto msg = decode_client_msg(item.payload);
        // A malformed message costs the phone an error reply, not the connection.
        if (!msg) {
            co_await s_.send(reply::error("bad_json", msg.error().message()));
            co_return true;
        }
        co_return co_await s_.handle(std::move(*msg));
    }

    // The fast path for pointer motion: never waits, never answers; a full queue drops motion.
    void feed_motion(std::string_view payload) {
        // Each decoded command becomes one input request; any kind other than MoveRel is passed on
        // as a scroll with the same dx and dy.
        decode_motion(payload, [&](const MotionCmd& m) {
            input::InputCmd cmd = m.kind == MotionCmd::Kind::MoveRel ? input::InputCmd(input::MoveRel{m.dx, m.dy})
                                                                      : input::InputCmd(input::Scroll{m.dx, m.dy});
            (void)s_.shared->input.try_send(input::InputRequest(std::move(cmd)));
        });
    }

    Session& s_;
    InboundChannel& inbound_;
    BroadcastReceiver<AppInfo>& focus_;
    BroadcastReceiver<Clip>& clipboard_;
    // Both flags start true and are cleared for good when their feed reports that it is closed.
    bool focus_open_ = true;
    bool clipboard_open_ = true;
    std::minstd_rand random_;
};

// Reads the upgrade request and refuses pages of other sites (cross-site WebSocket hijacking)
// before any WebSocket traffic; then completes the handshake.
asio::awaitable<Result<void>> upgrade(Ws& ws) {
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    // Read from the TCP socket beneath the WebSocket stream, because the origin has to be judged
    // before the handshake is answered.
    auto [rec, n] = co_await http::async_read(ws.next_layer(), buffer, request, tuple_awaitable());
    if (rec) co_return Error(rec.message()).context("reading the upgrade request");
    // A missing Origin header reads as an empty string here; origin_allowed decides what that
    // means.
    auto origin = request[http::field::origin];
    if (!origin_allowed(origin, request[http::field::host])) {
        http::response<http::string_body> refusal{http::status::forbidden, request.version()};
        refusal.set(http::field::connection, "close");
        refusal.body() = "cross-origin WebSocket requests are not accepted\n";
        // Derives Content-Length from the body, so it must come after the body is set.
        refusal.prepare_payload();
        // The outcome of the write is ignored, since the connection ends with the refusal either
        // way.
        co_await http::async_write(ws.next_layer(), refusal, tuple_awaitable());
        co_return Error("origin " + std::string(origin) + " refused");
    }
    // Takes the request already parsed above; the plain overload would wait for a second one.
    auto [aec] = co_await ws.async_accept(request, tuple_awaitable());
    if (aec) co_return Error(aec.message()).context("WebSocket handshake");
    co_return ok();
}

// Waits for the first message, which must be a hello. Gives the hello, nothing when the
// connection is to end quietly, or the error that ends it.
asio::awaitable<Result<std::optional<Hello>>> await_hello(Session& session, InboundChannel& inbound) {
    asio::steady_timer timer(co_await asio::this_coro::executor, hello_timeout);
    auto first = co_await (inbound.async_receive(tuple_awaitable()) || timer.async_wait(tuple_awaitable()));
    if (first.index() == 1) co_return Error("deadline has elapsed").context("hello timeout");
    auto& [ec, item] = std::get<0>(first);
    if (ec || item.kind == Incoming::Kind::End) co_return Error("closed before hello");
    // A binary first message ends the connection without a reply and without an error.
    if (item.kind == Incoming::Kind::Binary) co_return std::optional<Hello>();
    auto msg = decode_client_msg(item.payload);
    // Unreadable text and a valid message of another type get the same reply. It still reaches the
    // phone, because handle_conn lets the writer drain its queue afterwards.
    if (!msg || !std::holds_alternative<Hello>(*msg)) {
        co_await session.send(reply::error("expected_hello", "first message must be hello"));
        co_return std::optional<Hello>();
    }
    co_return std::optional<Hello>(std::get<Hello>(std::move(*msg)));
}

// Steps from the hello to the session loop's end.
asio::awaitable<Result<void>> run_session(Session& session, InboundChannel& inbound) {
    auto hello = co_await await_hello(session, inbound);
    // Two levels to unpack: a failed Result is passed on as the error, while a successful but
    // empty optional ends the session as a normal outcome.
    if (!hello) co_return std::move(hello).error();
    if (!*hello) co_return ok();
    session.device = (*hello)->device_name;
    session.device_id = (*hello)->device_id;

    // A differing protocol version is reported to the phone, but the session carries on.
    if ((*hello)->proto != protocol_version)
        co_await session.send(reply::error("proto", "server speaks v" + std::to_string(protocol_version)));

    // Stays false unless the hello carries a token and the configuration accepts it for this
    // device id.
    bool trusted = false;
    if (auto& token = (*hello)->token)
        trusted = session.shared->config.with([&](const Config& c) { return c.is_trusted(session.device_id, *token); });
    if (trusted) {
        session.authed = true;
        log::info(log::server, "authenticated with token", {{"device", session.device}});
        co_await session.send_welcome();
    } else {
        co_await session.offer_approval();
    }

    // Each connection has its own receivers. The loop runs for approved and unapproved phones
    // alike; what it does for them depends on authed.
    auto focus = session.shared->focus.subscribe();
    auto clipboard = session.shared->clipboard.subscribe();
    SessionLoop loop(session, inbound, focus, clipboard);
    co_await loop.run();
    co_return ok();
}

} // namespace

// Upgrades the socket, starts the two detached tasks, runs the session and then winds it down. The
// upgrade must be over before the tasks start, because it reads from the raw socket and the tasks
// speak WebSocket.
asio::awaitable<Result<void>> handle_conn(tcp::socket socket, tcp::endpoint, SharedHandle shared) {
    auto ex = socket.get_executor();
    auto ws = std::make_shared<Ws>(std::move(socket));
    if (auto upgraded = co_await upgrade(*ws); !upgraded) co_return upgraded;

    auto outbound = std::make_shared<Outbound>(ex);
    auto inbound = std::make_shared<InboundChannel>(ex, inbound_capacity);
    // With the latest possible expiry the timer does not run out by itself; write_loop cancels it
    // when it is done.
    auto writer_finished = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
    // The stream allows one read and one write at a time, hence a single task for each direction.
    asio::co_spawn(ex, write_loop(ws, outbound, writer_finished), asio::detached);
    asio::co_spawn(ex, read_loop(ws, inbound), asio::detached);

    Result<void> result = ok();
    {
        // The inner scope destroys the session before end_session queues the end marker.
        Session session(outbound, std::move(shared));
        result = co_await run_session(session, *inbound);
    }
    // Runs after a failed session too, so that an error reply already queued is still delivered.
    co_await end_session(ws, *inbound, *outbound, *writer_finished);
    co_return result;
}

} // namespace corvane
