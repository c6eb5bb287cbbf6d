// One phone connection: its state, its outbound queue, and the handling of its messages.
#pragma once

#include "base/error.hpp"
#include "desktop/withdrawal.hpp"
#include "input/command.hpp"
#include "input/reply_deadlines.hpp"
#include "pairing/approval.hpp"
#include "protocol/protocol.hpp"
#include "server/action_slots.hpp"
#include "server/shared.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

inline constexpr std::size_t inbound_capacity = 256;
inline constexpr std::size_t outbound_capacity = 256;
inline constexpr std::uint32_t protocol_version = 1;
/// How long a phone waits for the outcome of an input command with an id.
inline constexpr std::chrono::seconds input_reply_limit{3};

/// One WebSocket data message as the reader hands it to the session; End marks the end of input.
struct Incoming {
    enum class Kind { Text, Binary, End };
    Kind kind = Kind::End;
    std::string payload;
};

/// The session's outbound queue. Every answer goes through it to the writer task; work that
/// outlives the session keeps a handle and its late messages are dropped.
class Outbound {
public:
    /// Items are messages; an empty item tells the writer that the session has ended.
    using Channel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<ServerMsg>)>;

    explicit Outbound(const boost::asio::any_io_executor& ex) : channel_(ex, outbound_capacity) {}

    /// Waits for room, then queues; never fails (dropped once the session has ended or its phone
    /// was forgotten).
    boost::asio::awaitable<void> send(ServerMsg msg);
    /// Marks the end: what is queued now is still written, anything sent later is dropped.
    boost::asio::awaitable<void> end();
    bool ended() const { return ended_ || revoked(); }
    /// The phone was forgotten: from now on nothing more of it is carried out or answered, and
    /// the writer writes nothing but the close. Called from any thread; takes effect before it
    /// returns.
    void revoke() { revoked_->store(true); }
    bool revoked() const { return revoked_->load(); }
    /// The flag itself, for requests handed to other threads (the injector's).
    std::shared_ptr<const std::atomic<bool>> revocation() const { return revoked_; }
    /// How many messages have been queued so far.
    std::uint64_t queued() const { return queued_; }
    void count_queued() { ++queued_; }
    Channel& channel() { return channel_; }

private:
    Channel channel_;
    std::atomic<bool> ended_{false};
    std::shared_ptr<std::atomic<bool>> revoked_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::uint64_t> queued_{0};
};
using OutboundHandle = std::shared_ptr<Outbound>;

/// Queues at once when there is room, as an answer produced outside any task does; when the queue
/// is full, a task of its own waits for room.
void queue_answer(const OutboundHandle& out, ServerMsg msg);

class Session {
public:
    Session(OutboundHandle out, SharedHandle shared_state)
        : outbound(std::move(out)), shared(std::move(shared_state)),
          actions(std::make_shared<ActionSlots>(outbound->channel().get_executor())),
          reply_deadlines(input::ReplyDeadlines::make(outbound->channel().get_executor(), input_reply_limit)) {}

    std::string device;    // the phone's display name, for log lines and the prompt
    /// `device` as log lines and notices show it (`sanitize`).
    std::string shown_device() const { return sanitize(device); }
    std::string device_id; // from the hello
    std::string peer_address; // the phone's IP address, shown in the approval question
    std::string source;       // what its attempts are counted under (`attempt_source`)
    LivePhones::Id live_id = 0; // its connection in `shared->live`
    Strangers::Id stranger_id = 0; // its connection in `shared->strangers`
    // Withdrawn by the connection when the phone goes (it closed, or the connection failed):
    // an approval question still open about it is closed and its answer saves nothing.
    std::shared_ptr<Withdrawal> phone_gone = std::make_shared<Withdrawal>();
    OutboundHandle outbound;
    SharedHandle shared;
    std::shared_ptr<ActionSlots> actions; // shared with the tasks that run them
    std::shared_ptr<input::ReplyDeadlines> reply_deadlines; // of the input commands with an id
    bool authed = false;
    bool clip_watch = false;

    boost::asio::awaitable<void> send(ServerMsg msg) { co_await outbound->send(std::move(msg)); }

    /// Carries out one message; false ends the session.
    boost::asio::awaitable<bool> handle(ClientMsg msg);

    /// Asks the person at the computer to let this phone in. The question stays open beside the
    /// session, which serves the phone meanwhile as one not yet paired: a correct PIN withdraws it.
    boost::asio::awaitable<void> offer_approval();
    /// Whether the answer at the computer has come and waits to be carried out.
    bool approval_answered() const { return approval_ && approval_->decision.has_value(); }
    /// Whether the question at the computer is open (or its answer not yet carried out).
    bool approval_pending() const { return approval_ != nullptr; }
    /// Carries out the answer at the computer (nothing when the phone paired by PIN meanwhile).
    boost::asio::awaitable<void> finish_approval();
    /// Wakes the session loop (set by the connection): the answer at the computer has come.
    std::function<void()> wake_loop;
    /// A PIN pairing request; false ends the session.
    boost::asio::awaitable<bool> handle_pair(const PairRequest& request);
    boost::asio::awaitable<void> send_welcome();

    /// Queues one input command; with an id, the phone is answered within `input_reply_limit`.
    boost::asio::awaitable<void> inject(std::optional<std::uint64_t> id, input::InputCmd cmd);
    /// Starts a macro run on a task of its own, holding an action slot the caller has taken.
    boost::asio::awaitable<void> start_macro(MacroRun run);
    void spawn_macro(MacroRun run, RunLimits::Ticket ticket);
    /// Runs a blocking action in a detached task that answers with ack/nack, then `on_success`.
    /// The caller has taken one of `actions` first (awaited on its own: GCC 12 destroys twice the
    /// temporaries of a full-expression that holds a co_await, such as a lambda argument here); the
    /// task gives it back when it ends.
    void run_blocking_with(std::optional<std::uint64_t> id, std::function<Result<std::int64_t>()> action,
                           std::function<std::vector<ServerMsg>(std::int64_t)> on_success);
    void run_blocking(std::optional<std::uint64_t> id, std::function<Result<void>()> action);
    boost::asio::awaitable<void> handle_media(std::string act, std::optional<std::int64_t> value,
                                              std::optional<std::uint64_t> id);

private:
    // The question at the computer while it is open, and its answer once it has come.
    struct PendingApproval {
        std::optional<Decision> decision;
        std::string server_id;
        bool paired = false; // by PIN while the question was open
    };
    std::shared_ptr<PendingApproval> approval_;

    boost::asio::awaitable<bool> handle_authed(ClientMsg msg);
    boost::asio::awaitable<void> handle_clipboard(ClientMsg& msg); // takes the texts out of `msg`
    void spawn_apps_list(std::uint64_t id); // like run_blocking: takes an action slot
    void reprint_banner() const;
    void announce_paired() const; // the notice, in place of the arrival's
};

/// The MAC address as six upper-case hexadecimal bytes joined by ":".
std::string format_mac(const std::array<std::uint8_t, 6>& mac);

} // namespace corvane
