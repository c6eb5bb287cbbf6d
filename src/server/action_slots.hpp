// How many of one phone's blocking actions are in flight (running, or waiting for a thread of the
// blocking pool). At the limit the session takes no further message until one of them ends, so a
// phone that sends actions faster than they finish waits in its own socket: the server's memory
// and the pool's queue stay bounded.
#pragma once

#include "runtime/strand_event.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>

namespace corvane {

inline constexpr std::size_t max_actions_per_phone = 16;

/// Used only on the session's strand.
class ActionSlots {
public:
    explicit ActionSlots(const boost::asio::any_io_executor& strand, std::size_t limit = max_actions_per_phone)
        : limit_(limit), freed_(strand) {}

    /// Waits until fewer than the limit are in flight, then counts one more.
    boost::asio::awaitable<void> acquire() {
        while (busy_ >= limit_) co_await freed_.wait();
        ++busy_;
    }

    void release() {
        --busy_;
        freed_.notify();
    }

    std::size_t busy() const { return busy_; }

private:
    std::size_t limit_;
    std::size_t busy_ = 0;
    StrandEvent freed_; // the session loop is the only one that waits
};

} // namespace corvane
