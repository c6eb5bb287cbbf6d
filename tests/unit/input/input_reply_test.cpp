#include "input/reply.hpp"
#include "input/reply_deadlines.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvane::input {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A limit a hundred times what the answers below take; the callback form waits it out.
constexpr auto far_limit = 2s;

// The two ways of waiting: a task awaiting `wait_for`, and `ReplyDeadlines` calling back on a strand.
enum class Form { task, callback };

class Reply : public ::testing::TestWithParam<Form> {
protected:
    // Runs the wait on a fresh io_context until nothing is left to run: a wait that kept its
    // parked receive after it finished would hang here. The callback form's one timer stays armed
    // for the oldest limit even after the answer (clicks do not re-arm it one by one), so that
    // form runs until the limit, and a second call at the limit would show.
    ReplyOutcome wait(ReplyReceiver& receiver, std::chrono::steady_clock::duration limit) {
        asio::io_context io;
        if (GetParam() == Form::task) {
            auto done = asio::co_spawn(io, receiver.wait_for(limit), asio::use_future);
            io.run();
            return done.get();
        }
        std::vector<ReplyOutcome> calls;
        auto strand = asio::make_strand(io);
        asio::post(strand, [&] {
            ReplyDeadlines::make(strand, limit)->watch(std::move(receiver),
                                                       [&](ReplyOutcome outcome) { calls.push_back(std::move(outcome)); });
        });
        io.run();
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? ReplyOutcome::without_answer(ReplyStatus::cancelled) : calls.front();
    }
};

INSTANTIATE_TEST_SUITE_P(Forms, Reply, ::testing::Values(Form::task, Form::callback),
                         [](const auto& info) { return info.param == Form::task ? "Task" : "Callback"; });

TEST_P(Reply, AnswerArrivesWhileWaiting) {
    auto [tx, rx] = ReplyChannel::make();
    std::thread injector([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        std::move(tx).send(Error("no key known for \"F5\""));
    });
    auto outcome = wait(rx, far_limit);
    injector.join();
    ASSERT_EQ(outcome.status, ReplyStatus::answered);
    EXPECT_EQ(outcome.result.error().to_string(), "no key known for \"F5\"");
}

TEST_P(Reply, AnswerGivenBeforeWaitingIsKept) {
    auto [tx, rx] = ReplyChannel::make();
    std::move(tx).send(ok());
    auto outcome = wait(rx, far_limit);
    EXPECT_EQ(outcome.status, ReplyStatus::answered);
    EXPECT_TRUE(outcome.result);
}

TEST_P(Reply, DroppedSenderIsNotATimeout) {
    auto [tx, rx] = ReplyChannel::make();
    std::thread injector([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        auto gone = std::move(tx);
    });
    // The limit is far away: only the drop can end this wait early.
    auto outcome = wait(rx, far_limit);
    injector.join();
    EXPECT_EQ(outcome.status, ReplyStatus::sender_dropped);
}

// "Harmless" and "discarded" below are checked by the ASan build (preset asan): a late answer that
// touched freed state, or state that is never freed, fails there.
TEST_P(Reply, SilenceEndsInTimeoutAndALateAnswerIsHarmless) {
    auto [tx, rx] = ReplyChannel::make();
    auto outcome = wait(rx, 30ms);
    EXPECT_EQ(outcome.status, ReplyStatus::timed_out);
    std::move(tx).send(ok());
}

// One timer keeps many limits: a silent request times out at its own limit whatever the
// requests after it do, and those are answered as they come.
TEST(ReplyDeadlines, OnlyTheSilentRequestTimesOutAndTheOthersAreAnsweredAtOnce) {
    asio::io_context io;
    auto strand = asio::make_strand(io);
    auto deadlines = ReplyDeadlines::make(strand, 200ms);
    std::vector<std::pair<int, ReplyStatus>> calls;
    auto [silent_tx, silent_rx] = ReplyChannel::make();
    const auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration answered_after{};
    asio::post(strand, [&] {
        deadlines->watch(std::move(silent_rx), [&](ReplyOutcome o) { calls.emplace_back(0, o.status); });
        for (int i = 1; i <= 3; ++i) {
            auto [tx, rx] = ReplyChannel::make();
            deadlines->watch(std::move(rx), [&, i](ReplyOutcome o) {
                calls.emplace_back(i, o.status);
                answered_after = std::chrono::steady_clock::now() - started;
            });
            std::move(tx).send(ok());
        }
    });
    io.run();
    const std::vector<std::pair<int, ReplyStatus>> expected{
        {1, ReplyStatus::answered}, {2, ReplyStatus::answered}, {3, ReplyStatus::answered}, {0, ReplyStatus::timed_out}};
    EXPECT_EQ(calls, expected);
    EXPECT_LT(answered_after, 200ms);
    EXPECT_EQ(deadlines->open(), 0u);
}

// A request made after the timer last ran out still gets a limit of its own, and an answered
// request leaves nothing behind.
TEST(ReplyDeadlines, ALaterRequestArmsTheTimerAgain) {
    asio::io_context io;
    auto strand = asio::make_strand(io);
    auto deadlines = ReplyDeadlines::make(strand, 30ms);
    std::vector<ReplyStatus> calls;
    auto first = ReplyChannel::make();
    asio::post(strand, [&] {
        deadlines->watch(std::move(first.receiver), [&](ReplyOutcome o) { calls.push_back(o.status); });
    });
    io.run();
    io.restart();
    auto second = ReplyChannel::make();
    auto third = ReplyChannel::make();
    asio::post(strand, [&] {
        deadlines->watch(std::move(second.receiver), [&](ReplyOutcome o) { calls.push_back(o.status); });
        deadlines->watch(std::move(third.receiver), [&](ReplyOutcome o) { calls.push_back(o.status); });
        std::move(third.sender).send(ok());
    });
    io.run();
    EXPECT_EQ(calls, (std::vector{ReplyStatus::timed_out, ReplyStatus::answered, ReplyStatus::timed_out}));
    EXPECT_EQ(deadlines->open(), 0u);
}

TEST(ReplyChannel, AnswerToAGoneReceiverIsDiscarded) {
    auto channel = std::make_optional(ReplyChannel::make());
    auto tx = std::move(channel->sender);
    channel.reset();
    std::move(tx).send(Error("nobody listens"));
}

} // namespace
} // namespace corvane::input
