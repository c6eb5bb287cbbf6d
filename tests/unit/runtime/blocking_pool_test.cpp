/*
 * Checks that on_blocking_pool runs a job on a pool thread and resumes the awaiting coroutine on
 * the io_context with a BlockingOutcome. That outcome carries either the job's value or the text
 * of the exception it threw. The first test holds jobs at a gate to measure how many run at once.
 */
#include "runtime/blocking.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace corvane {
namespace {

namespace asio = boost::asio;

TEST(BlockingPoolTest, JobsBeyondThePoolWaitTheirTurnAndAllFinish) {
    // The pool's threads post results to `io`: the pool is declared last so it is joined first.
    asio::io_context io;
    BlockingPool pool(3);
    std::mutex mutex;
    std::condition_variable cv;
    // The first two counters belong to the mutex. `finished` changes only in coroutines on the io
    // thread and is read after that thread is joined, so it needs no lock.
    int running = 0, most_at_once = 0, finished = 0;
    bool open = false;

    constexpr int jobs = 12;
    for (int i = 0; i < jobs; ++i) {
        asio::co_spawn(io, [&]() -> asio::awaitable<void> {
            auto job = [&] {
                std::unique_lock lock(mutex);
                most_at_once = std::max(most_at_once, ++running);
                cv.notify_all();
                // Keeps each job on its thread until the gate opens, so the pool fills up and the
                // other nine have to queue.
                cv.wait(lock, [&] { return open; });
                --running;
                return 1;
            };
            auto outcome = co_await on_blocking_pool(pool, job);
            EXPECT_EQ(outcome.value, 1);
            ++finished;
        }, asio::detached);
    }
    std::thread runtime([&] { io.run_for(std::chrono::seconds(30)); });
    {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return running == 3; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // room for a fourth, were there one
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(most_at_once, 3);
        open = true;
    }
    cv.notify_all();
    runtime.join();
    EXPECT_EQ(finished, jobs);
    EXPECT_EQ(most_at_once, 3);
}

// The exception ends up in `failure` and leaves `value` empty; it neither reaches the coroutine
// nor ends the pool's thread.
TEST(BlockingPoolTest, AThrowingJobIsReportedNotFatal) {
    asio::io_context io;
    BlockingPool pool(1);
    BlockingOutcome<int> outcome;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto job = []() -> int { throw std::runtime_error("dialog failed"); };
        outcome = co_await on_blocking_pool(pool, job);
    }, asio::detached);
    io.run_for(std::chrono::seconds(10));
    EXPECT_FALSE(outcome.value);
    EXPECT_EQ(outcome.failure, "dialog failed");
}

} // namespace
} // namespace corvane
