// One connection: WebSocket upgrade, reader and writer tasks, the hello, the session, the end.
#include "server/connection.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "pairing/pairing_page.hpp"
#include "protocol/server_messages.hpp"
#include "server/attempt_source.hpp"
#include "server/server.hpp"
#include "server/upgrade_request.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace corvane {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

constexpr auto upgrade_timeout = std::chrono::seconds(10);
constexpr auto hello_timeout = std::chrono::seconds(10);
// How long the writer may go on delivering what was queued before the end to a phone that no
// longer reads.
constexpr auto drain_limit = std::chrono::seconds(5);
// The upgrade request's head; browsers and phones send well under 2 KB.
constexpr std::size_t upgrade_request_max = 16 * 1024;

auto tuple_awaitable() { return asio::as_tuple(asio::use_awaitable); }

// Where a browser may open the socket from; the host name is asked for only when a browser asks.
OwnOrigins own_origins_of(Shared& shared, const UpgradeRequest& request) {
    auto port = shared.config.with([](const Config& c) { return c.port; });
    bool browser = request.count(http::field::origin) > 0;
    return own_origins(port, page_port(port), browser ? platform::host_name() : std::nullopt);
}

// Reads the upgrade request and refuses pages of other sites (cross-site WebSocket hijacking)
// and malformed keys before any WebSocket traffic; then completes the handshake. Bytes that came
// in behind the request (a phone may send its hello at once) go to the WebSocket layer.
asio::awaitable<Result<void>> upgrade(Ws& ws, Shared& shared) {
    beast::flat_buffer buffer;
    http::request_parser<http::empty_body> parser;
    parser.header_limit(upgrade_request_max);
    auto [rec, n] = co_await http::async_read(ws.next_layer(), buffer, parser, tuple_awaitable());
    if (rec) co_return Error(rec.message()).context("reading the upgrade request");
    auto& request = parser.get();
    if (auto refusal = upgrade_refusal(request, own_origins_of(shared, request))) {
        auto response = refusal_response(*refusal, request.version());
        co_await http::async_write(ws.next_layer(), response, tuple_awaitable());
        co_return Error(refusal->reason);
    }
    ws.next_layer().put_back(buffer.data());
    auto [aec] = co_await ws.async_accept(request, tuple_awaitable());
    if (aec) co_return Error(aec.message()).context("WebSocket handshake");
    co_return ok();
}

// The upgrade within its time limit: a peer that never completes it is let go.
asio::awaitable<Result<void>> upgrade_in_time(const std::shared_ptr<Connection>& c) {
    asio::steady_timer limit(c->ws.get_executor(), upgrade_timeout);
    auto expired = std::make_shared<bool>(false);
    limit.async_wait([weak = std::weak_ptr<Connection>(c), expired](boost::system::error_code ec) {
        if (ec) return;
        *expired = true;
        if (auto conn = weak.lock()) conn->abort();
    });
    auto result = co_await upgrade(c->ws, *c->shared);
    limit.cancel();
    if (*expired) co_return Error("deadline has elapsed").context("upgrade timeout");
    co_return result;
}

// Waits for the first message, which must be a hello. Gives the hello, nothing when the
// connection is to end quietly, or the error that ends it.
asio::awaitable<Result<std::optional<Hello>>> await_hello(Session& session, Connection& c) {
    auto deadline = StrandEvent::Clock::now() + hello_timeout;
    while (c.inbound.empty()) {
        if (!co_await c.loop_wake.wait(deadline) && c.inbound.empty())
            co_return Error("deadline has elapsed").context("hello timeout");
    }
    Incoming item = c.pop();
    c.handling = true;
    if (item.kind == Incoming::Kind::End) co_return Error("closed before hello");
    if (item.kind == Incoming::Kind::Binary) co_return std::optional<Hello>();
    auto msg = decode_client_msg(item.payload);
    if (!msg || !std::holds_alternative<Hello>(*msg)) {
        co_await session.send(reply::error("expected_hello", "first message must be hello"));
        co_return std::optional<Hello>();
    }
    co_return std::optional<Hello>(std::get<Hello>(std::move(*msg)));
}

// Steps from the hello to the session loop's end.
asio::awaitable<Result<void>> run_session(Session& session, const std::shared_ptr<Connection>& c) {
    auto hello = co_await await_hello(session, *c);
    if (!hello) co_return std::move(hello).error();
    if (!*hello) co_return ok();
    session.device = (*hello)->device_name;
    session.device_id = (*hello)->device_id;

    if ((*hello)->proto != protocol_version)
        co_await session.send(reply::error("proto", "server speaks v" + std::to_string(protocol_version)));

    bool trusted = false;
    if (auto& token = (*hello)->token) {
        // Claimed before the check: forgetting the phone now ends this connection too.
        session.shared->live.claim(c->live_id, session.device_id);
        trusted = session.shared->config.with([&](const Config& conf) { return conf.is_trusted(session.device_id, *token); });
    }
    if (trusted && c->outbound->revoked()) co_return ok(); // forgotten just after the check
    if (trusted) {
        session.authed = true;
        c->note_authed(true);
        log::info(log::server, "authenticated with token", {{"device", session.shown_device()}});
        co_await session.send_welcome();
    } else {
        co_await session.offer_approval();
    }
    co_await run_session_loop(session, c);
    co_return ok();
}

// Ends the session: no more inbound items, the writer delivers what is queued, then closes.
asio::awaitable<void> end_session(Connection& c) {
    c.session_over = true;
    c.handling = false;
    c.inbound.clear();
    c.reader_wake.notify();
    c.release_close_if_done();
    auto deadline = StrandEvent::Clock::now() + drain_limit;
    if (!c.writer_done) {
        asio::steady_timer limit(c.ws.get_executor(), deadline);
        co_await (c.outbound->end() || limit.async_wait(tuple_awaitable()));
    }
    while (!c.writer_done) {
        if (!co_await c.writer_stopped.wait(deadline) && !c.writer_done) {
            c.abort(); // the phone stopped reading
            break;
        }
    }
}

// Ends the connection once it has stayed its time without authenticating (longer while its
// approval prompt is open).
void arm_unpaired_limit(const std::shared_ptr<Connection>& c, StrandEvent::Clock::time_point accepted,
                        StrandEvent::Clock::time_point deadline) {
    c->unpaired_limit.expires_at(deadline);
    c->unpaired_limit.async_wait([weak = std::weak_ptr<Connection>(c), accepted](boost::system::error_code ec) {
        auto conn = weak.lock();
        if (ec || !conn || conn->authed || conn->session_over) return;
        auto& strangers = conn->shared->strangers;
        if (!strangers.counts(conn->stranger_id)) return; // it has just authenticated
        auto longest = accepted + strangers.limits.prompting;
        if (strangers.is_prompting(conn->stranger_id) && StrandEvent::Clock::now() < longest) {
            arm_unpaired_limit(conn, accepted, longest);
            return;
        }
        log::debug(log::server, "unauthenticated connection ended after its time");
        // As every end from outside: from a handler of its own, not from inside the timer's.
        asio::post(conn->ws.get_executor(), [weak] {
            if (auto later = weak.lock()) later->end_from_outside(Ending::unpaired);
        });
    });
}

// Counts the connection among the unauthenticated ones from its acceptance to its end.
struct StrangerCount {
    Shared& shared;
    Strangers::Id id;
    ~StrangerCount() { shared.strangers.closed(id); }
};

} // namespace

asio::awaitable<Result<void>> handle_conn(tcp::socket socket, tcp::endpoint peer, SharedHandle shared) {
    // Answers are small and the phone waits for each: Nagle's algorithm would hold one back until
    // the phone acknowledges the last, which a delayed acknowledgement turns into 40 ms.
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    // A phone whose network dies says nothing: without probes its session would hold on for good.
    if (auto detecting = platform::detect_dead_peer(static_cast<std::uintptr_t>(socket.native_handle())); !detecting)
        log::warn(log::server, "dead-connection detection unavailable: " + detecting.error().to_string());
    auto c = std::make_shared<Connection>(std::move(socket), std::move(shared));
    auto source = attempt_source(peer.address());
    auto accepted = StrandEvent::Clock::now();
    // A stranger's connection beyond the bounds pushes out the idlest one, of its own address first.
    c->stranger_id = c->shared->strangers.admit(source, [ex = c->ws.get_executor(), weak = std::weak_ptr<Connection>(c)] {
        asio::post(ex, [weak] {
            if (auto conn = weak.lock()) {
                log::debug(log::server, "unauthenticated connection let go for a newer one");
                conn->phone_gone->withdraw();
                conn->abort();
            }
        });
    });
    StrangerCount counted{*c->shared, c->stranger_id};
    arm_unpaired_limit(c, accepted, accepted + c->shared->strangers.limits.unpaired);
    if (auto upgraded = co_await upgrade_in_time(c); !upgraded) {
        c->abort();
        co_return upgraded;
    }
    auto ex = c->ws.get_executor();
    auto end = [ex, weak = std::weak_ptr<Connection>(c)](Ending why) {
        asio::post(ex, [weak, why] {
            if (auto conn = weak.lock()) conn->end_from_outside(why);
        });
    };
    // Forgetting its phone stops the connection's service before it returns, on whatever
    // thread the connection is busy: the rest of its end follows on its own loop.
    auto shut_out = [out = c->outbound] { out->revoke(); };
    c->live_id = c->shared->live.open(std::move(end), std::move(shut_out));
    c->ws.next_layer().watch_frames([weak = std::weak_ptr<Connection>(c)] {
        if (auto conn = weak.lock()) {
            conn->phone_gone->withdraw(); // it has said goodbye; a question about it is moot
            conn->release_close_if_done();
        }
    });
    // Pings and pongs count as hearing from the phone, as messages do.
    c->ws.control_callback([weak = std::weak_ptr<Connection>(c)](beast::websocket::frame_type, beast::string_view) {
        if (auto conn = weak.lock()) conn->heard = true;
    });
    asio::co_spawn(ex, write_loop(c), asio::detached);
    asio::co_spawn(ex, read_loop(c), asio::detached);
    asio::co_spawn(ex, watch_liveness(c), asio::detached);

    Result<void> result = ok();
    {
        Session session(c->outbound, c->shared);
        session.peer_address = peer.address().to_string();
        session.source = source;
        session.stranger_id = c->stranger_id;
        session.phone_gone = c->phone_gone;
        session.wake_loop = [weak = std::weak_ptr<Connection>(c)] {
            if (auto conn = weak.lock()) conn->loop_wake.notify();
        };
        session.live_id = c->live_id;
        result = co_await run_session(session, c);
    }
    // A question still open about the phone goes with its session.
    c->phone_gone->withdraw();
    co_await end_session(*c);
    c->shared->live.close(c->live_id);
    c->shared->face->phones_changed();
    co_return result;
}

} // namespace corvane
