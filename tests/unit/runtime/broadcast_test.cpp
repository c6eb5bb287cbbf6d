/*
 * Exercises a channel in which each receiver gets its own view of the items sent after it
 * subscribed. Items wait in a store bounded by count and optionally by weight, and a receiver that
 * falls behind is told how many it lost before it reads on. Receiving works in three ways: polling
 * with try_receive, a one-time readiness callback, and an awaitable async_receive. A result is an
 * item, Empty, Lagged or Closed, and the tests tell them apart by the variant's alternative.
 */
#include "runtime/broadcast.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace corvane {
namespace {

namespace asio = boost::asio;
using Rx = BroadcastReceiver<int>;

// Unwraps a result that should hold an item. Otherwise it records a failure and returns -1, so the
// test goes on without reading the wrong alternative.
int item(const broadcast::TryResult<int>& r) {
    EXPECT_TRUE(std::holds_alternative<int>(r));
    return std::holds_alternative<int>(r) ? std::get<int>(r) : -1;
}

// send returns the number of receivers at that moment, 0 and then 1 here. The second receiver
// joins after item 2 and therefore starts at 3.
TEST(BroadcastTest, ReceiversSeeItemsSentAfterTheySubscribed) {
    BroadcastSender<int> tx(4);
    EXPECT_EQ(tx.send(1), 0u) << "nobody listens yet";
    auto a = tx.subscribe();
    EXPECT_EQ(tx.send(2), 1u);
    auto b = tx.subscribe();
    tx.send(3);
    EXPECT_EQ(item(a.try_receive()), 2);
    EXPECT_EQ(item(a.try_receive()), 3);
    EXPECT_TRUE(std::holds_alternative<broadcast::Empty>(a.try_receive()));
    EXPECT_EQ(item(b.try_receive()), 3);
}

// ready_or_notify returns true when something can be taken now, and then does not keep the
// callback. When it returns false the callback is stored for a single use: two sends below wake it
// once, and it has to be registered again after that.
TEST(BroadcastTest, ReadinessNoticeTakesNothingAndFiresOnce) {
    BroadcastSender<int> tx(4);
    auto rx = tx.subscribe();
    int woken = 0;
    EXPECT_FALSE(rx.ready_or_notify([&] { ++woken; }));
    tx.send(7);
    tx.send(8);
    EXPECT_EQ(woken, 1);
    // Still ready, and the items are all there to take.
    EXPECT_TRUE(rx.ready_or_notify([&] { ++woken; }));
    EXPECT_EQ(item(rx.try_receive()), 7);
    EXPECT_EQ(item(rx.try_receive()), 8);
    // A withdrawn notice never runs, also not when the receiver goes away.
    EXPECT_FALSE(rx.ready_or_notify([&] { ++woken; }));
    // Anything the callback refers to may go away after this, since the next send no longer runs
    // it.
    rx.cancel_notify();
    tx.send(9);
    EXPECT_EQ(woken, 1);
    {
        auto short_lived = tx.subscribe();
        EXPECT_FALSE(short_lived.ready_or_notify([] { ADD_FAILURE() << "woken after its receiver was dropped"; }));
    }
    tx.send(10);
}

// With room for three, sending 1 to 5 pushes out 1 and 2. The receiver first gets a lag of 2,
// which uses up one receive, and then 3, 4 and 5.
TEST(BroadcastTest, LaggingReceiverIsToldHowManyItMissedThenGetsTheOldestHeld) {
    BroadcastSender<int> tx(3);
    auto rx = tx.subscribe();
    for (int i = 1; i <= 5; ++i) tx.send(i);
    auto lag = rx.try_receive();
    ASSERT_TRUE(std::holds_alternative<broadcast::Lagged>(lag));
    EXPECT_EQ(std::get<broadcast::Lagged>(lag).count, 2u);
    EXPECT_EQ(item(rx.try_receive()), 3);
    EXPECT_EQ(item(rx.try_receive()), 4);
    EXPECT_EQ(item(rx.try_receive()), 5);
}

// Held memory is bounded by weight as well as by count, the newest item always kept; with no
// receiver nothing is held at all.
TEST(BroadcastTest, HeldItemsAreBoundedByWeightAndKeptOnlyForReceivers) {
    // Room for 16 items but only 10 units of weight, with a string's length as its weight, so
    // weight is the bound that takes effect here. held() gives the number of items and their total
    // weight.
    BroadcastSender<std::string> tx(16, 10, [](const std::string& s) { return s.size(); });
    tx.send(std::string(8, 'a'));
    EXPECT_EQ(tx.held(), std::make_pair(std::size_t{0}, std::size_t{0})) << "nobody listens: nothing kept";

    auto rx = tx.subscribe();
    tx.send("1234");
    tx.send("5678");
    EXPECT_EQ(tx.held(), std::make_pair(std::size_t{2}, std::size_t{8}));
    tx.send("abcd"); // 12 bytes: the oldest goes
    EXPECT_EQ(tx.held(), std::make_pair(std::size_t{2}, std::size_t{8}));
    tx.send(std::string(30, 'z')); // alone over the bound, still held
    EXPECT_EQ(tx.held(), std::make_pair(std::size_t{1}, std::size_t{30}));
    auto lag = rx.try_receive();
    ASSERT_TRUE(std::holds_alternative<broadcast::Lagged>(lag));
    // The three are "1234", "5678" and "abcd". The string sent before subscribing was never owed
    // to this receiver and is not counted.
    EXPECT_EQ(std::get<broadcast::Lagged>(lag).count, 3u);
    auto big = rx.try_receive();
    ASSERT_TRUE(std::holds_alternative<std::string>(big));
    EXPECT_EQ(std::get<std::string>(big), std::string(30, 'z'));

    tx.send("left");
    { auto gone = std::move(rx); }
    EXPECT_EQ(tx.held(), std::make_pair(std::size_t{0}, std::size_t{0})) << "the last receiver left";
    auto later = tx.subscribe();
    EXPECT_TRUE(std::holds_alternative<broadcast::Empty>(later.try_receive()));
    tx.send("new");
    auto fresh = later.try_receive();
    ASSERT_TRUE(std::holds_alternative<std::string>(fresh));
    EXPECT_EQ(std::get<std::string>(fresh), "new");
}

// Closing needs two things: no sender left, and nothing more to read. The 7 sent before the first
// sender went is still delivered, and Closed appears only after the copy is gone too.
TEST(BroadcastTest, ClosedOnceEverySenderIsGoneAndDrained) {
    // Held in an optional so that reset() can destroy this sender in the middle of the test.
    std::optional<BroadcastSender<int>> tx(std::in_place, 4);
    auto rx = tx->subscribe();
    auto copy = *tx;
    tx->send(7);
    tx.reset();
    EXPECT_EQ(item(rx.try_receive()), 7);
    EXPECT_TRUE(std::holds_alternative<broadcast::Empty>(rx.try_receive())) << "a copy still sends";
    { auto gone = std::move(copy); }
    EXPECT_TRUE(std::holds_alternative<broadcast::Closed>(rx.try_receive()));
}

TEST(BroadcastTest, AsyncReceiveWaitsForASendFromAnotherThread) {
    asio::io_context io;
    BroadcastSender<int> tx(4);
    auto rx = tx.subscribe();
    std::optional<int> got;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        auto [ec, r] = co_await rx.async_receive(asio::as_tuple(asio::use_awaitable));
        EXPECT_FALSE(ec);
        if (auto* v = std::get_if<int>(&r)) got = *v;
    }, asio::detached);
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got);
    std::thread sender([&] { tx.send(42); });
    sender.join();
    // Clears the stopped state the first run may have left behind; a stopped context would return
    // from the next run at once.
    io.restart();
    io.run_for(std::chrono::milliseconds(200));
    EXPECT_EQ(got, 42);
}

TEST(BroadcastTest, CancelledReceiveTakesNothing) {
    // The loser of a wait on several sources is cancelled; its item must stay for the next turn.
    using namespace asio::experimental::awaitable_operators;
    asio::io_context io;
    BroadcastSender<int> tx(4);
    auto rx = tx.subscribe();
    asio::steady_timer timer(io, std::chrono::milliseconds(10));
    bool timer_won = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        // The operator completes with whichever side finishes first and cancels the other. Index 0
        // would be the receive and index 1 is the timer.
        auto winner = co_await (rx.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                                timer.async_wait(asio::as_tuple(asio::use_awaitable)));
        timer_won = winner.index() == 1;
    }, asio::detached);
    io.run_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(timer_won);
    tx.send(5);
    EXPECT_EQ(item(rx.try_receive()), 5);
}

// The producer does not wait for the reader, so with room for 16 items some may be lost, and how
// many varies between runs. What must hold is that values only rise and that items seen plus items
// reported missed make 5000.
TEST(BroadcastTest, ManyItemsFromAnotherThreadArriveInOrderOrAsLag) {
    asio::io_context io;
    BroadcastSender<int> tx(16);
    auto rx = tx.subscribe();
    int last = 0;
    std::uint64_t seen = 0, missed = 0;
    bool closed = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        for (;;) {
            auto [ec, r] = co_await rx.async_receive(asio::as_tuple(asio::use_awaitable));
            if (auto* v = std::get_if<int>(&r)) {
                EXPECT_GT(*v, last);
                last = *v;
                ++seen;
            } else if (auto* lag = std::get_if<broadcast::Lagged>(&r)) {
                missed += lag->count;
            } else {
                closed = true;
                co_return;
            }
        }
    }, asio::detached);
    // The thread takes over the only sender, which is destroyed when the thread is done. That
    // closes the channel and lets the receiving loop end.
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 1; i <= 5000; ++i) tx.send(i);
    });
    io.run_for(std::chrono::seconds(5));
    producer.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(seen + missed, 5000u);
    // Holds however much was lost, because it is the oldest items that make room and the newest
    // one stays.
    EXPECT_EQ(last, 5000);
}

} // namespace
} // namespace corvane
