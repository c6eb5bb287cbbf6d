// Running blocking work (dialogs, desktop actions, process starts) off the asynchronous
// workers, on a pool of a fixed number of threads: jobs beyond that wait their turn, so a
// phone that streams slow actions cannot make threads without bound. Open dialogs take at
// most `max_open_prompts` of the threads (see approval prompts), so actions always get some.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace corvane {

using BlockingPool = boost::asio::thread_pool;
inline constexpr std::size_t blocking_pool_threads = 8;
/// Threads for the macro steps that may run long, apart from the quick work above.
inline constexpr std::size_t long_work_threads = 8;

/// The outcome of a blocking job: its value, or a description of why it ended abnormally.
template <class R>
struct BlockingOutcome {
    std::optional<R> value;
    std::string failure;
};

namespace detail {
inline std::string describe(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "the task ended abnormally";
    }
}
} // namespace detail

/// Runs `job` on the pool and resumes the caller with its result.
template <class F, class R = std::invoke_result_t<F&>>
boost::asio::awaitable<BlockingOutcome<R>> on_blocking_pool(BlockingPool& pool, F job) {
    auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
    auto [failure, value] = co_await boost::asio::async_initiate<decltype(token), void(std::exception_ptr, std::optional<R>)>(
        [&pool](auto handler, F job) {
            using Handler = decltype(handler);
            struct Job {
                Handler handler;
                F work;
                // The pool thread hands its only reference to the failure over, so the
                // exception object is released on the caller's thread, after it is read.
                void finish(std::exception_ptr failure, std::optional<R> value) {
                    auto ex = boost::asio::get_associated_executor(handler);
                    boost::asio::post(ex, [h = std::move(handler), f = std::move(failure), v = std::move(value)]() mutable {
                        std::move(h)(std::move(f), std::move(v));
                    });
                }
            };
            auto shared_job = std::make_shared<Job>(Job{std::move(handler), std::move(job)});
            boost::asio::post(pool, [shared_job] {
                std::exception_ptr failure;
                std::optional<R> value;
                try {
                    value.emplace(shared_job->work());
                } catch (...) {
                    failure = std::current_exception();
                }
                shared_job->finish(std::move(failure), std::move(value));
            });
        },
        token, std::move(job));
    BlockingOutcome<R> outcome;
    if (failure) outcome.failure = detail::describe(failure);
    else outcome.value = std::move(value);
    co_return outcome;
}

} // namespace corvane
