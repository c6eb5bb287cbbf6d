// The injector queue: bounded, many asynchronous producers, one blocking consumer thread.
#pragma once

#include "input/command.hpp"
#include "input/pending.hpp"
#include "input/reply.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include <semaphore.h>

namespace corvane::input {

/// One queued request: the command and, when the requester wants the outcome, where to send it.
struct InputRequest {
    // Constructors instead of aggregate initialisation: GCC 12 destroys an aggregate temporary
    // twice when it is built inside a co_await expression (`co_await tx.send(InputRequest{...})`).
    explicit InputRequest(InputCmd command) : cmd(std::move(command)) {}
    InputRequest(ReplySender sender, InputCmd command) : reply(std::move(sender)), cmd(std::move(command)) {}

    std::optional<ReplySender> reply;
    InputCmd cmd;
    /// When set and true by the time the request's turn comes, it is not carried out (its
    /// requester was shut out meanwhile); a reply, if any, reports that.
    std::shared_ptr<const std::atomic<bool>> cancelled;
};

/// How many requests may wait in the injector queue.
inline constexpr std::size_t queue_capacity = 1024;

enum class SendError {
    full,      ///< try_send found no room
    closed,    ///< the queue no longer takes requests
    cancelled, ///< a waiting send was cancelled before room appeared
};

/// The result of a send: queued, or rejected with the request handed back.
class SendResult {
public:
    static SendResult queued() { return SendResult(); }
    static SendResult rejected(SendError reason, InputRequest request) {
        SendResult r;
        r.rejected_.emplace(reason, std::move(request));
        return r;
    }
    /// True when the request was queued.
    explicit operator bool() const { return !rejected_; }
    /// Why the request was rejected; only meaningful when rejected.
    SendError reason() const { return rejected_->first; }
    /// The rejected request, handed back to its sender.
    InputRequest take_request() { return std::move(rejected_->second); }

private:
    SendResult() = default;
    std::optional<std::pair<SendError, InputRequest>> rejected_;
};

namespace detail {

/// The consumer's sleep and its wake-up: a semaphore beside the queue's mutex. Waiting on a
/// condition variable wakes the sleeper into that mutex, which glibc then marks as contended,
/// so every unlock after it made a futex call of its own even with nobody waiting; the
/// semaphore costs the wake and the sleep and leaves the mutex alone.
class ConsumerWake {
public:
    ConsumerWake();
    ConsumerWake(const ConsumerWake&) = delete;
    ConsumerWake& operator=(const ConsumerWake&) = delete;
    ~ConsumerWake();
    void wake();
    void sleep();

private:
    sem_t semaphore_;
};

class QueueState {
public:
    explicit QueueState(std::size_t capacity) : capacity_(capacity) {}
    SendResult try_push(InputRequest& request);
    void push_or_wait(InputRequest request, PendingCompletion<SendResult> pending,
                      const std::shared_ptr<QueueState>& self);
    /// Lets waiting senders into the room the consumer has freed, oldest first, then waits for
    /// requests and moves every queued one into `batch`; they keep counting against the
    /// capacity until the consumer hands each on (`release_one`). A waiting sender thus gets in
    /// once the requests ahead of it have been handed on, which is when it would run anyway.
    void take_all(std::deque<InputRequest>& batch);
    void release_one() { outstanding_.fetch_sub(1, std::memory_order_relaxed); }
    void close();
    bool closed();
    void add_sender();
    void drop_sender();

private:
    struct Waiter {
        std::uint64_t id;
        InputRequest request;
        PendingCompletion<SendResult> pending;
    };
    void cancel_waiter(std::uint64_t id);
    bool full() const { return items_.size() + outstanding_.load(std::memory_order_relaxed) >= capacity_; }
    std::list<Waiter> admit_waiters();

    std::mutex mutex_;
    std::deque<InputRequest> items_;
    std::list<Waiter> waiters_; // senders waiting for room, oldest first
    const std::size_t capacity_;
    std::uint64_t next_waiter_id_ = 0;
    std::size_t senders_ = 1;
    bool closed_ = false;
    bool consumer_sleeping_ = false; // set by the consumer, cleared by whoever wakes it
    ConsumerWake wake_;
    std::atomic<std::size_t> outstanding_{0}; // taken by the consumer, not yet handed on
};

} // namespace detail

/// A sending end. Copies are further sending ends; when the last one is gone the queue closes.
class InjectorSender {
public:
    InjectorSender(const InjectorSender& other);
    InjectorSender& operator=(const InjectorSender& other);
    InjectorSender(InjectorSender&& other) noexcept = default;
    InjectorSender& operator=(InjectorSender&& other) noexcept;
    ~InjectorSender();

    /// Queues the request, suspending the calling coroutine (never its thread) while the queue
    /// is full. Rejected with the request handed back when the queue is closed.
    boost::asio::awaitable<SendResult> send(InputRequest request) const;

    /// The waiting send for any completion token; completes on the token's executor.
    /// Supports cancellation while waiting (rejected with `cancelled`).
    template <class Token>
    auto async_send(InputRequest request, Token&& token) const {
        return boost::asio::async_initiate<Token, void(SendResult)>(
            [state = state_](auto handler, InputRequest request) {
                state->push_or_wait(std::move(request), detail::PendingCompletion<SendResult>(std::move(handler)),
                                    state);
            },
            token, std::move(request));
    }

    /// Queues the request only if there is room right now; never waits.
    SendResult try_send(InputRequest request) const;

    /// Stops the queue taking requests; waiting senders get theirs back. Requests already
    /// queued are still delivered to the consumer.
    void close() const;
    bool is_closed() const;

private:
    explicit InjectorSender(std::shared_ptr<detail::QueueState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::QueueState> state_;
    friend class InjectorQueue;
};

/// The receiving end, owned by the consumer thread. Dropping it closes the queue.
class InjectorReceiver {
public:
    InjectorReceiver(InjectorReceiver&&) noexcept = default;
    InjectorReceiver& operator=(InjectorReceiver&& other) noexcept;
    ~InjectorReceiver();

    /// Blocks until a request is available; nothing once the queue is closed and empty.
    std::optional<InputRequest> receive();

private:
    explicit InjectorReceiver(std::shared_ptr<detail::QueueState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::QueueState> state_;
    // Taken from the queue in one go, so the consumer locks once per burst, not per request.
    std::deque<InputRequest> batch_;
    friend class InjectorQueue;
};

/// Makes a connected sender and receiver.
class InjectorQueue {
public:
    explicit InjectorQueue(std::size_t capacity = queue_capacity);
    InjectorSender sender;
    InjectorReceiver receiver;

private:
    explicit InjectorQueue(const std::shared_ptr<detail::QueueState>& state);
};

} // namespace corvane::input
