// A parked asynchronous operation that another thread finishes later.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/system_executor.hpp>

#include <utility>

namespace corvane::input::detail {

/// Holds the completion handler of a waiting operation together with its executor (keeping
/// that executor's work alive) and its cancellation slot. `complete` may be called from any
/// thread: the handler always runs on its own executor, never inline.
template <class Arg>
class PendingCompletion {
public:
    template <class Handler>
    explicit PendingCompletion(Handler&& handler)
        : slot_(boost::asio::get_associated_cancellation_slot(handler)),
          work_(boost::asio::prefer(boost::asio::get_associated_executor(handler, boost::asio::system_executor()),
                                    boost::asio::execution::outstanding_work.tracked)),
          handler_(std::forward<Handler>(handler)) {}

    boost::asio::cancellation_slot slot() const { return slot_; }

    void complete(Arg arg) && {
        auto executor = work_;
        boost::asio::post(executor, [slot = slot_, work = std::move(work_), handler = std::move(handler_),
                                     arg = std::move(arg)]() mutable {
            // The operation is over: its cancellation hook must not outlive it.
            if (slot.is_connected()) slot.clear();
            std::move(handler)(std::move(arg));
        });
    }

private:
    boost::asio::cancellation_slot slot_;
    boost::asio::any_io_executor work_;
    boost::asio::any_completion_handler<void(Arg)> handler_;
};

} // namespace corvane::input::detail
