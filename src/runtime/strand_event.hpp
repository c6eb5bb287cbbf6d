// A wake-up for one coroutine at a time, used by tasks that share a strand: `notify` is never
// lost, even when nobody is waiting yet (the next wait returns at once).
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <list>
#include <optional>

namespace corvane {

namespace detail {

/// The waits without a deadline of one event loop. The loop owns them as it owns its timers'
/// waits: when it shuts down, the coroutines still parked here are destroyed with it.
class ParkedWaits : public boost::asio::execution_context::service {
public:
    using Handler = boost::asio::any_completion_handler<void()>;
    using Slot = std::list<Handler>::iterator;
    static inline boost::asio::execution_context::id id;

    explicit ParkedWaits(boost::asio::execution_context& context) : service(context) {}

    bool shut_down() const { return shut_down_; }
    Slot park(Handler handler) { return parked_.insert(parked_.end(), std::move(handler)); }
    Handler take(Slot slot) {
        Handler handler = std::move(*slot);
        parked_.erase(slot);
        return handler;
    }

private:
    void shutdown() override {
        shut_down_ = true;
        auto parked = std::move(parked_); // what the destroyed coroutines free may look here
        parked.clear();
    }

    std::list<Handler> parked_;
    bool shut_down_ = false;
};

} // namespace detail

class StrandEvent {
public:
    using Clock = boost::asio::steady_timer::clock_type;

    explicit StrandEvent(const boost::asio::any_io_executor& ex)
        : executor_(ex),
          timer_(ex),
          parked_waits_(boost::asio::use_service<detail::ParkedWaits>(
              boost::asio::query(ex, boost::asio::execution::context))) {}
    StrandEvent(const StrandEvent&) = delete;
    StrandEvent& operator=(const StrandEvent&) = delete;
    ~StrandEvent() {
        if (parked_ && !parked_waits_.shut_down()) (void)parked_waits_.take(*parked_);
    }

    /// The waiter runs later, on the strand.
    void notify() {
        notified_ = true;
        if (auto waiter = unpark()) boost::asio::post(executor_, std::move(*waiter));
        else if (waiting_) timer_.cancel();
    }

    /// For a caller that is done with its step: a waiter without a deadline runs inside this
    /// call, up to its next wait, instead of through a handler posted to the loop (which would
    /// also make the loop look for events, without waiting, before running it).
    void notify_now() {
        notified_ = true;
        if (auto waiter = unpark()) std::move (*waiter)();
        else if (waiting_) timer_.cancel();
    }

    /// Waits for a notification; gives false when `deadline` came first.
    boost::asio::awaitable<bool> wait(Clock::time_point deadline = Clock::time_point::max()) {
        if (!notified_ && deadline == Clock::time_point::max()) {
            co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
                [this](auto handler) { parked_ = parked_waits_.park(std::move(handler)); }, boost::asio::use_awaitable);
        } else if (!notified_) {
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
    std::optional<detail::ParkedWaits::Handler> unpark() {
        if (!parked_) return std::nullopt;
        auto slot = *parked_;
        parked_.reset();
        return parked_waits_.take(slot);
    }

    boost::asio::any_io_executor executor_;
    boost::asio::steady_timer timer_;
    detail::ParkedWaits& parked_waits_;
    std::optional<detail::ParkedWaits::Slot> parked_;
    bool notified_ = false;
    bool waiting_ = false;
};

} // namespace corvane
