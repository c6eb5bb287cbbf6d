// A wake-up for one coroutine at a time, used by tasks that share a strand: `notify` is never
// lost, even when nobody is waiting yet (the next wait returns at once).
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane {

class StrandEvent {
public:
    using Clock = boost::asio::steady_timer::clock_type;

    explicit StrandEvent(const boost::asio::any_io_executor& ex) : timer_(ex) {}

    void notify() {
        notified_ = true;
        if (waiting_) timer_.cancel();
    }

    /// Waits for a notification; gives false when `deadline` came first.
    boost::asio::awaitable<bool> wait(Clock::time_point deadline = Clock::time_point::max()) {
        if (!notified_) {
            timer_.expires_at(deadline);
            waiting_ = true;
            co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
            waiting_ = false;
        }
        bool woken = notified_;
        notified_ = false;
        co_return woken;
    }

private:
    boost::asio::steady_timer timer_;
    bool notified_ = false;
    bool waiting_ = false;
};

} // namespace corvane
