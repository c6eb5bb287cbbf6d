// The one-shot reply through which the injector tells a requester how its command went.
#pragma once

#include "base/error.hpp"
#include "input/pending.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane::input {

enum class ReplyStatus {
    answered,       ///< the injector ran the command; `result` holds its outcome
    timed_out,      ///< no answer within the time limit
    sender_dropped, ///< the reply's sending end went away without answering
    cancelled,      ///< the wait itself was cancelled
};

/// What a requester learns about its request.
struct ReplyOutcome {
    ReplyStatus status = ReplyStatus::answered;
    Result<void> result; ///< meaningful only when answered

    static ReplyOutcome answered(Result<void> r) { return {ReplyStatus::answered, std::move(r)}; }
    static ReplyOutcome without_answer(ReplyStatus s) { return {s, ok()}; }
};

namespace detail {

struct ReplyState {
    std::mutex mutex;
    std::optional<Result<void>> value;
    bool sender_gone = false;
    bool receiving = false;
    std::optional<PendingCompletion<ReplyOutcome>> waiter;

    void deliver(std::optional<Result<void>> value);
    void start_receive(PendingCompletion<ReplyOutcome> pending, const std::shared_ptr<ReplyState>& self);
};

} // namespace detail

/// The sending end: answers at most once. Dropping it unanswered tells the receiver so.
class ReplySender {
public:
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    ~ReplySender();

    /// Hands the outcome over; it is discarded if the receiver has gone away.
    void send(Result<void> outcome) &&;

private:
    explicit ReplySender(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ReplyState> state_;
    friend struct ReplyChannel;
};

/// The receiving end, awaited by an asynchronous task; waiting never blocks a thread.
class ReplyReceiver {
public:
    /// Completes with the answer, or with `sender_dropped`; `cancelled` through its cancellation slot.
    /// Only one receive may be started.
    template <class Token>
    auto async_receive(Token&& token) {
        return boost::asio::async_initiate<Token, void(ReplyOutcome)>(
            [state = state_](auto handler) {
                state->start_receive(detail::PendingCompletion<ReplyOutcome>(std::move(handler)), state);
            },
            token);
    }

    /// Waits at most `limit` for the answer (5 s for macros; a phone's clicks go through
    /// `ReplyDeadlines` instead, which needs no task per wait).
    boost::asio::awaitable<ReplyOutcome> wait_for(std::chrono::steady_clock::duration limit);

private:
    explicit ReplyReceiver(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ReplyState> state_;
    friend struct ReplyChannel;
};

/// A connected pair of ends.
struct ReplyChannel {
    ReplySender sender;
    ReplyReceiver receiver;
    static ReplyChannel make();
};

} // namespace corvane::input
