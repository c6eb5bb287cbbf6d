/*
 * Checks a counter of running actions that makes a coroutine wait in acquire once the limit is
 * reached, until release frees a place. Coroutines and releases run on one strand, and poll() runs
 * whatever is ready without blocking, so the tests need no timing.
 */
#include "server/action_slots.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace corvane {
namespace {

namespace asio = boost::asio;

TEST(ActionSlotsTest, APhoneAtTheLimitWaitsUntilOneOfItsActionsEnds) {
    asio::io_context io;
    auto strand = asio::make_strand(io);
    ActionSlots slots(strand, 2);
    std::vector<int> started;
    asio::co_spawn(strand, [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 5; ++i) {
            co_await slots.acquire();
            started.push_back(i);
        }
    }, asio::detached);

    io.poll();
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    // Of five acquires two pass at first; each release lets in exactly one more, giving 3, 4 and 5
    // started, while busy stays at 2.
    for (std::size_t ended = 1; ended <= 3; ++ended) {
        asio::post(strand, [&] { slots.release(); });
        io.poll();
        EXPECT_EQ(started.size(), 2 + ended) << "after " << ended << " ended";
        EXPECT_EQ(slots.busy(), 2u);
    }
}

TEST(ActionSlotsTest, AnEndBeforeTheLimitIsReachedIsNotLost) {
    asio::io_context io;
    auto strand = asio::make_strand(io);
    ActionSlots slots(strand, 1);
    int started = 0;
    asio::co_spawn(strand, [&]() -> asio::awaitable<void> {
        co_await slots.acquire();
        ++started;
        // Nobody is waiting at this point, so the freed place must be remembered in the count;
        // otherwise the next acquire would hang.
        slots.release(); // ends before anyone waits
        co_await slots.acquire();
        ++started;
    }, asio::detached);
    io.poll();
    EXPECT_EQ(started, 2);
    EXPECT_EQ(slots.busy(), 1u);
}

} // namespace
} // namespace corvane
