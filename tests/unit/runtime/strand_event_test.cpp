#include "runtime/strand_event.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A coroutine that waits on `event` once and notes what the wait gave.
void spawn_waiter(asio::io_context& io, StrandEvent& event, std::optional<bool>& woken,
                  StrandEvent::Clock::time_point deadline = StrandEvent::Clock::time_point::max()) {
    asio::co_spawn(io, [&event, &woken, deadline]() -> asio::awaitable<void> {
        woken = co_await event.wait(deadline);
    }, asio::detached);
}

TEST(StrandEventTest, NotifyNowRunsAParkedWaiterInsideTheCallAndNotifyRunsItLater) {
    asio::io_context io;
    StrandEvent event(io.get_executor());
    std::optional<bool> woken;
    std::vector<std::optional<bool>> seen_by_caller;

    spawn_waiter(io, event, woken);
    io.run_one(); // the waiter parks
    asio::post(io, [&] {
        event.notify_now();
        seen_by_caller.push_back(woken); // the waiter ran inside the call
    });
    io.run();
    ASSERT_EQ(seen_by_caller.size(), 1u);
    EXPECT_EQ(seen_by_caller[0], true);

    woken.reset();
    seen_by_caller.clear();
    io.restart();
    spawn_waiter(io, event, woken);
    io.run_one();
    asio::post(io, [&] {
        event.notify();
        seen_by_caller.push_back(woken); // not yet: it runs on its own turn
    });
    io.run();
    EXPECT_EQ(seen_by_caller, std::vector<std::optional<bool>>{std::nullopt});
    EXPECT_EQ(woken, true);
}

TEST(StrandEventTest, ANotifyBeforeTheWaitIsKeptForIt) {
    for (bool now : {false, true}) {
        for (auto deadline : {StrandEvent::Clock::time_point::max(), StrandEvent::Clock::now() + 10s}) {
            asio::io_context io;
            StrandEvent event(io.get_executor());
            std::optional<bool> woken;
            now ? event.notify_now() : event.notify();
            spawn_waiter(io, event, woken, deadline);
            io.run_for(5s);
            EXPECT_EQ(woken, true) << "notify_now: " << now;
        }
    }
}

TEST(StrandEventTest, AWaitWithADeadlineEndsAtItOrWhenNotified) {
    asio::io_context io;
    StrandEvent event(io.get_executor());
    std::optional<bool> woken;
    spawn_waiter(io, event, woken, StrandEvent::Clock::now() + 20ms);
    io.run_for(5s);
    EXPECT_EQ(woken, false);

    woken.reset();
    io.restart();
    spawn_waiter(io, event, woken, StrandEvent::Clock::now() + 10s);
    io.run_one();
    asio::post(io, [&] { event.notify_now(); });
    io.run_for(5s);
    EXPECT_EQ(woken, true);
}

// A connection's tasks hold the connection while they wait on its events: the loop must free a
// task still parked when it shuts down, as it frees those waiting on its timers.
TEST(StrandEventTest, AWaiterStillParkedIsFreedWithItsLoop) {
    std::weak_ptr<int> held_by_waiter;
    {
        asio::io_context io;
        auto owner = std::make_shared<StrandEvent>(io.get_executor());
        auto token = std::make_shared<int>(1);
        held_by_waiter = token;
        asio::co_spawn(io, [owner, token]() -> asio::awaitable<void> { co_await owner->wait(); }, asio::detached);
        owner.reset();
        token.reset();
        io.run_for(20ms);
        EXPECT_FALSE(held_by_waiter.expired());
    }
    EXPECT_TRUE(held_by_waiter.expired());
}

} // namespace
} // namespace corvane
