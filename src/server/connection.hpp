// What one phone connection owns, shared by its three tasks (reader, writer, session loop),
// which all run on the connection's strand: nothing here needs a lock.
#pragma once

#include "runtime/strand_event.hpp"
#include "server/close_gate.hpp"
#include "server/session.hpp"
#include "server/shared.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>

namespace corvane {

using Ws = boost::beast::websocket::stream<CloseGate>;

/// Largest text message a phone may send before it has authenticated (a hello or a pair
/// request is a few hundred bytes); larger ones end the connection.
inline constexpr std::size_t unauthenticated_message_max = 64 * 1024;
/// Largest message after authentication (the WebSocket layer's own default).
inline constexpr std::size_t authenticated_message_max = 16 * 1024 * 1024;
/// The close frames of a session ended from outside. A forgotten phone's code is of the
/// application range, so that the phone can tell it from every other end and ask to pair again.
inline constexpr std::uint16_t close_code_forgotten = 4001;
boost::beast::websocket::close_reason close_reason_for(Ending why);

/// Bytes of read messages that may wait for the session beyond the one being handled.
inline constexpr std::size_t inbound_byte_budget = 1024 * 1024;

struct Connection {
    Connection(boost::asio::ip::tcp::socket socket, SharedHandle shared_state);

    Ws ws;
    SharedHandle shared;
    OutboundHandle outbound;

    // Read messages waiting for the session loop, and their payload bytes.
    std::deque<Incoming> inbound;
    std::size_t inbound_bytes = 0;
    StrandEvent loop_wake;   // something for the session loop: a message, a broadcast item, the end
    StrandEvent reader_wake; // room in `inbound`, or the session is over
    StrandEvent writer_stopped;
    // Withdrawn when the phone is gone: its close frame arrived, or reading failed.
    std::shared_ptr<Withdrawal> phone_gone = std::make_shared<Withdrawal>();

    // Whether the phone has been heard (a message, a ping or a pong) since the liveness watch last
    // looked, and since when the reader has waited for it without a break.
    bool heard = false;
    bool reading = false;
    std::chrono::steady_clock::time_point reading_since;

    bool authed = false;       // mirrors the session's flag for the reader
    bool loop_idle = false;    // the session loop waits with nothing to do
    bool handling = false;     // the session is busy with a message (the hello included)
    bool session_over = false;
    bool writer_done = false;
    std::uint64_t written = 0; // messages the writer has sent
    LivePhones::Id live_id = 0; // this connection in `shared->live`
    Strangers::Id stranger_id = 0; // counted in `shared->strangers` until it authenticates
    boost::asio::steady_timer unpaired_limit; // how long it may stay without authenticating

    bool has_room() const { return inbound.size() < inbound_capacity && inbound_bytes < inbound_byte_budget; }
    void push(Incoming item);
    Incoming pop();
    /// Raises the message size limit once the phone has authenticated.
    void note_authed(bool now_authed);
    /// Lets a held close frame through once everything read before it is handled and answered.
    void release_close_if_done();
    /// Ends the connection at once: the reader and the writer stop.
    void abort() { ws.next_layer().close(); }
    /// Ends the session from outside (its phone was forgotten, the program quits): nothing read
    /// but not yet handled is handled, and the writer closes with a close frame that says why.
    void end_from_outside(Ending why);
    /// What the writer's close frame says: a plain end unless the session was ended from outside.
    boost::beast::websocket::close_reason close_reason{boost::beast::websocket::close_code::normal};
};

/// The reader and writer tasks (they keep the connection alive until they stop).
boost::asio::awaitable<void> read_loop(std::shared_ptr<Connection> c);
boost::asio::awaitable<void> write_loop(std::shared_ptr<Connection> c);

/// How often the server looks whether a phone has been heard, pinging it when it has not; a phone
/// that stays silent for two looks in a row while the reader waits for it has gone.
inline constexpr std::chrono::seconds liveness_interval{10};
/// Pings a phone that has been silent and ends the connection when it stays so (its network died
/// without a word). Silence counts only while the reader waits for the phone: a session too busy
/// to read leaves the phone's answers unread, and that phone is never taken for gone.
boost::asio::awaitable<void> watch_liveness(std::weak_ptr<Connection> weak);

/// Waits for readiness of the inbound messages and the broadcasts and handles them until the
/// session ends.
boost::asio::awaitable<void> run_session_loop(Session& session, std::shared_ptr<Connection> c);

/// The fast path for pointer motion: never waits, never answers; a full queue drops motion, and
/// so does the injector once `out` is revoked.
void feed_motion(const Shared& shared, const Outbound& out, std::string_view frame);

} // namespace corvane
