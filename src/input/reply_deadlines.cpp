/*
 * Applies one time limit to many replies with a single timer. Each watched reply joins a queue in
 * deadline order and starts its receive; the answer or the expiry, whichever comes first, takes
 * the callback and so marks the wait finished. No lock guards this state, so everything must run
 * on the one executor.
 */
#include "input/reply_deadlines.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>

namespace corvane::input {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

struct ReplyDeadlines::Wait {
    std::function<void(ReplyOutcome)> done; // empty once called
    asio::cancellation_signal stop_receiving;
    Clock::time_point deadline;
};

std::shared_ptr<ReplyDeadlines> ReplyDeadlines::make(const asio::any_io_executor& executor, Clock::duration limit) {
    return std::shared_ptr<ReplyDeadlines>(new ReplyDeadlines(executor, limit));
}

ReplyDeadlines::ReplyDeadlines(const asio::any_io_executor& executor, Clock::duration limit)
    : executor_(executor), limit_(limit), timer_(executor) {}

void ReplyDeadlines::watch(ReplyReceiver receiver, std::function<void(ReplyOutcome)> done) {
    auto wait = std::make_shared<Wait>();
    wait->done = std::move(done);
    wait->deadline = Clock::now() + limit_;
    open_.push_back(wait);
    receiver.async_receive(asio::bind_cancellation_slot(
        wait->stop_receiving.slot(),
        asio::bind_executor(executor_, [wait, self = shared_from_this()](ReplyOutcome outcome) {
            if (!wait->done) return; // the limit came first
            std::exchange(wait->done, nullptr)(std::move(outcome));
            self->drop_finished();
        })));
    // A timer already running is due no later than this wait, so it can stay as set.
    if (!timer_running_) arm();
}

void ReplyDeadlines::drop_finished() {
    while (!open_.empty() && !open_.front()->done) open_.pop_front();
}

void ReplyDeadlines::arm() {
    drop_finished();
    timer_running_ = !open_.empty();
    if (!timer_running_) return;
    timer_.expires_at(open_.front()->deadline);
    timer_.async_wait(asio::bind_executor(executor_, [self = shared_from_this()](boost::system::error_code) {
        self->expire();
    }));
}

// The timer isn't moved when its wait is answered. With a 5 s limit and waits begun at 0 s and 2
// s, it still fires at 5 s, then is set for 7 s.
void ReplyDeadlines::expire() {
    const auto now = Clock::now();
    while (!open_.empty()) {
        auto wait = open_.front();
        if (wait->done) {
            if (wait->deadline > now) break;
            // Taken before the cancellation below, so the receive's own outcome finds no callback
            // to run.
            auto done = std::exchange(wait->done, nullptr);
            // Frees the parked receive without waiting for the injector.
            wait->stop_receiving.emit(asio::cancellation_type::terminal);
            done(ReplyOutcome::without_answer(ReplyStatus::timed_out));
        }
        open_.pop_front();
    }
    arm();
}

} // namespace corvane::input
