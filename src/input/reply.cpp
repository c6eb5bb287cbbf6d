/*
 * Passes one answer from a ReplySender to a ReplyReceiver through a shared ReplyState guarded by
 * its mutex. Whichever side comes first leaves its part there, a stored value or a parked waiter,
 * and the other side picks it up. Completions run after the lock is released, so a handler can't
 * deadlock on it. A sender destroyed or overwritten while it still holds the state delivers an
 * empty answer.
 */
#include "input/reply.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane::input {
namespace detail {

void ReplyState::deliver(std::optional<Result<void>> answer) {
    std::unique_lock lock(mutex);
    // The first delivery wins; later ones are ignored.
    if (sender_gone) return;
    sender_gone = true;
    if (!waiter) {
        value = std::move(answer);
        return;
    }
    auto pending = std::move(*waiter);
    // Emptied under the lock, so that delivery and cancellation can't both complete the same
    // waiter.
    waiter.reset();
    lock.unlock();
    std::move(pending).complete(answer ? ReplyOutcome::answered(std::move(*answer))
                                       : ReplyOutcome::without_answer(ReplyStatus::sender_dropped));
}

void ReplyState::start_receive(PendingCompletion<ReplyOutcome> pending, const std::shared_ptr<ReplyState>& self) {
    // Hook up cancellation before the waiter becomes visible to the sending thread.
    if (auto slot = pending.slot(); slot.is_connected()) {
        // The weak pointer keeps the cancellation slot from prolonging the state's life.
        slot.assign([weak = std::weak_ptr<ReplyState>(self)](boost::asio::cancellation_type) {
            auto state = weak.lock();
            if (!state) return;
            std::unique_lock lock(state->mutex);
            if (!state->waiter) return;
            auto cancelled = std::move(*state->waiter);
            state->waiter.reset();
            lock.unlock();
            std::move(cancelled).complete(ReplyOutcome::without_answer(ReplyStatus::cancelled));
        });
    }

    std::unique_lock lock(mutex);
    // The flag is never cleared, so a second receive is turned away at once instead of replacing
    // the parked waiter.
    if (receiving) {
        lock.unlock();
        std::move(pending).complete(ReplyOutcome::without_answer(ReplyStatus::cancelled));
        return;
    }
    receiving = true;
    // Tested before sender_gone, which deliver also sets when it stores a real answer.
    if (value) {
        auto answer = std::move(*value);
        value.reset();
        lock.unlock();
        std::move(pending).complete(ReplyOutcome::answered(std::move(answer)));
    } else if (sender_gone) {
        lock.unlock();
        std::move(pending).complete(ReplyOutcome::without_answer(ReplyStatus::sender_dropped));
    } else {
        waiter.emplace(std::move(pending));
    }
}

} // namespace detail

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
    if (this != &other) {
        // The receiver of the old state must hear that its sender is gone, or it would go on
        // waiting.
        if (state_) state_->deliver(std::nullopt);
        state_ = std::move(other.state_);
    }
    return *this;
}

ReplySender::~ReplySender() {
    if (state_) state_->deliver(std::nullopt);
}

void ReplySender::send(Result<void> outcome) && {
    if (!state_) return;
    state_->deliver(std::move(outcome));
    state_.reset();
}

boost::asio::awaitable<ReplyOutcome> ReplyReceiver::wait_for(std::chrono::steady_clock::duration limit) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
    // The operator cancels the side that loses and waits for it to finish. With as_tuple, a
    // cancelled timer returns its error code instead of throwing.
    auto first = co_await (async_receive(boost::asio::use_awaitable) ||
                           timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
    if (first.index() == 0) co_return std::get<0>(std::move(first));
    co_return ReplyOutcome::without_answer(ReplyStatus::timed_out);
}

ReplyChannel ReplyChannel::make() {
    auto state = std::make_shared<detail::ReplyState>();
    return ReplyChannel{ReplySender(state), ReplyReceiver(state)};
}

} // namespace corvane::input
