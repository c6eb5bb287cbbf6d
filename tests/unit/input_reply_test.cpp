#include "input/reply.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace corvane::input {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Runs the wait on a fresh io_context until it finishes.
ReplyOutcome wait(ReplyReceiver& receiver, std::chrono::steady_clock::duration limit) {
    asio::io_context io;
    auto done = asio::co_spawn(io, receiver.wait_for(limit), asio::use_future);
    io.run();
    return done.get();
}

TEST(Reply, AnswerArrivesWhileWaiting) {
    auto [tx, rx] = ReplyChannel::make();
    std::thread injector([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        std::move(tx).send(Error("no key known for \"F5\""));
    });
    auto outcome = wait(rx, 10s);
    injector.join();
    ASSERT_EQ(outcome.status, ReplyStatus::answered);
    EXPECT_EQ(outcome.result.error().to_string(), "no key known for \"F5\"");
}

TEST(Reply, AnswerGivenBeforeWaitingIsKept) {
    auto [tx, rx] = ReplyChannel::make();
    std::move(tx).send(ok());
    auto outcome = wait(rx, 10s);
    EXPECT_EQ(outcome.status, ReplyStatus::answered);
    EXPECT_TRUE(outcome.result);
}

TEST(Reply, DroppedSenderIsNotATimeout) {
    auto [tx, rx] = ReplyChannel::make();
    std::thread injector([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        auto gone = std::move(tx);
    });
    // The limit is far away: only the drop can end this wait early.
    auto outcome = wait(rx, 30s);
    injector.join();
    EXPECT_EQ(outcome.status, ReplyStatus::sender_dropped);
}

// "Harmless" and "discarded" below are checked by the ASan build (preset asan): a late answer that
// touched freed state, or state that is never freed, fails there.
TEST(Reply, SilenceEndsInTimeoutAndALateAnswerIsHarmless) {
    auto [tx, rx] = ReplyChannel::make();
    auto outcome = wait(rx, 30ms);
    EXPECT_EQ(outcome.status, ReplyStatus::timed_out);
    std::move(tx).send(ok());
}

TEST(Reply, AnswerToAGoneReceiverIsDiscarded) {
    auto channel = std::make_optional(ReplyChannel::make());
    auto tx = std::move(channel->sender);
    channel.reset();
    std::move(tx).send(Error("nobody listens"));
}

} // namespace
} // namespace corvane::input
