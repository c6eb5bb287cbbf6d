#include "input/reply.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane::input {
namespace detail {

void ReplyState::deliver(std::optional<Result<void>> answer) {
    std::unique_lock lock(mutex);
    if (sender_gone) return;
    sender_gone = true;
    if (!waiter) {
        value = std::move(answer);
        return;
    }
    auto pending = std::move(*waiter);
    waiter.reset();
    lock.unlock();
    std::move(pending).complete(answer ? ReplyOutcome::answered(std::move(*answer))
                                       : ReplyOutcome::without_answer(ReplyStatus::sender_dropped));
}

void ReplyState::start_receive(PendingCompletion<ReplyOutcome> pending, const std::shared_ptr<ReplyState>& self) {
    // Hook up cancellation before the waiter becomes visible to the sending thread.
    if (auto slot = pending.slot(); slot.is_connected()) {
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
    if (receiving) {
        lock.unlock();
        std::move(pending).complete(ReplyOutcome::without_answer(ReplyStatus::cancelled));
        return;
    }
    receiving = true;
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
    auto first = co_await (async_receive(boost::asio::use_awaitable) ||
                           timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
    if (first.index() == 0) co_return std::get<0>(std::move(first));
    co_return ReplyOutcome::without_answer(ReplyStatus::timed_out);
}

namespace {
// One timed wait: whichever of the answer and the timer comes first calls `done`; the other finds
// it gone. Both handlers run on the same strand.
struct TimedWait {
    TimedWait(const boost::asio::any_io_executor& strand, std::chrono::steady_clock::duration limit,
              std::function<void(ReplyOutcome)> on_done)
        : timer(strand, limit), done(std::move(on_done)) {}
    boost::asio::steady_timer timer;
    boost::asio::cancellation_signal stop_receiving;
    std::function<void(ReplyOutcome)> done;
};
} // namespace

void ReplyReceiver::when_answered(const boost::asio::any_io_executor& strand, std::chrono::steady_clock::duration limit,
                                  std::function<void(ReplyOutcome)> done) && {
    auto wait = std::make_shared<TimedWait>(strand, limit, std::move(done));
    async_receive(boost::asio::bind_cancellation_slot(
        wait->stop_receiving.slot(), boost::asio::bind_executor(strand, [wait](ReplyOutcome outcome) {
            if (!wait->done) return; // the timer came first
            wait->timer.cancel();
            std::exchange(wait->done, nullptr)(std::move(outcome));
        })));
    wait->timer.async_wait(boost::asio::bind_executor(strand, [wait](boost::system::error_code ec) {
        if (ec || !wait->done) return; // answered in time
        auto done = std::exchange(wait->done, nullptr);
        // Frees the parked receive (and with it this wait) without waiting for the injector.
        wait->stop_receiving.emit(boost::asio::cancellation_type::terminal);
        done(ReplyOutcome::without_answer(ReplyStatus::timed_out));
    }));
}

ReplyChannel ReplyChannel::make() {
    auto state = std::make_shared<detail::ReplyState>();
    return ReplyChannel{ReplySender(state), ReplyReceiver(state)};
}

} // namespace corvane::input
