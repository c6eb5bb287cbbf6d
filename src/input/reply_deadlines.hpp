// The time limits of one requester's replies, kept by one timer. All of them have the same
// limit, so they run out in the order they were asked for: the timer only ever waits for the
// oldest one still open. A timer armed and cancelled for each click would re-arm the event
// loop's system timer for each click.
#pragma once

#include "input/reply.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

namespace corvane::input {

class ReplyDeadlines : public std::enable_shared_from_this<ReplyDeadlines> {
public:
    /// `executor` runs every callback and must run them one at a time (a strand, or a loop of
    /// one thread).
    static std::shared_ptr<ReplyDeadlines> make(const boost::asio::any_io_executor& executor,
                                                std::chrono::steady_clock::duration limit);

    /// Calls `done` once, on the executor, with the answer, or with `timed_out` once the limit
    /// has passed. Must be called on the executor.
    void watch(ReplyReceiver receiver, std::function<void(ReplyOutcome)> done);

    /// How many waits are still open (answered ones leave as soon as all older ones have).
    std::size_t open() const { return open_.size(); }

private:
    struct Wait;
    ReplyDeadlines(const boost::asio::any_io_executor& executor, std::chrono::steady_clock::duration limit);
    void drop_finished();
    void arm();
    void expire();

    boost::asio::any_io_executor executor_;
    std::chrono::steady_clock::duration limit_;
    boost::asio::steady_timer timer_;
    bool timer_running_ = false;
    std::deque<std::shared_ptr<Wait>> open_; // oldest first
};

} // namespace corvane::input
