#include "input/reply.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvane::input {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The two ways of waiting: a task awaiting `wait_for`, and `when_answered` calling back on a strand.
enum class Form { task, callback };

class Reply : public ::testing::TestWithParam<Form> {
protected:
    // Runs the wait on a fresh io_context until nothing is left to run: a wait that kept its
    // parked receive or its timer after it finished would hang here.
    ReplyOutcome wait(ReplyReceiver& receiver, std::chrono::steady_clock::duration limit) {
        asio::io_context io;
        if (GetParam() == Form::task) {
            auto done = asio::co_spawn(io, receiver.wait_for(limit), asio::use_future);
            io.run();
            return done.get();
        }
        std::vector<ReplyOutcome> calls;
        std::move(receiver).when_answered(asio::make_strand(io), limit,
                                          [&](ReplyOutcome outcome) { calls.push_back(std::move(outcome)); });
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
    auto outcome = wait(rx, 10s);
    injector.join();
    ASSERT_EQ(outcome.status, ReplyStatus::answered);
    EXPECT_EQ(outcome.result.error().to_string(), "no key known for \"F5\"");
}

TEST_P(Reply, AnswerGivenBeforeWaitingIsKept) {
    auto [tx, rx] = ReplyChannel::make();
    std::move(tx).send(ok());
    auto outcome = wait(rx, 10s);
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
    auto outcome = wait(rx, 30s);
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

TEST(ReplyChannel, AnswerToAGoneReceiverIsDiscarded) {
    auto channel = std::make_optional(ReplyChannel::make());
    auto tx = std::move(channel->sender);
    channel.reset();
    std::move(tx).send(Error("nobody listens"));
}

} // namespace
} // namespace corvane::input
