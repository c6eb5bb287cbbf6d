/*
 * Checks the bounded queue that carries requests from coroutines to one blocking consumer. On a
 * full queue, send suspends its coroutine while try_send refuses at once, and a refused request
 * can be taken back from the result. Closing refuses new and waiting sends but still delivers what
 * is queued. The queue also closes when its last sender or its receiver is gone. Tests number
 * their requests through the dx of a MoveRel to follow each one.
 */
#include "input/queue.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace corvane::input {
namespace {

namespace asio = boost::asio;

InputRequest request(std::int32_t n) { return InputRequest(MoveRel{n, 0}); }
// std::get throws for any other command, so this is only for requests that hold a MoveRel.
std::int32_t number(const InputRequest& r) { return std::get<MoveRel>(r.cmd).dx; }

// Producers suspended on a full queue, driven by a single-threaded io_context that the test
// runs step by step: if a send blocked its thread, poll() would never return.
class WaitingSend : public ::testing::Test {
protected:
    // Room for two requests, so a third send has to wait.
    InjectorQueue queue{2};
    asio::io_context io;

    std::vector<SendResult> results;
    // Each result is stored when its send completes, so the size of results tells how many sends
    // have got through. The next number is not sent until then.
    void spawn_producer(std::vector<std::int32_t> numbers) {
        asio::co_spawn(io, [this, tx = queue.sender, numbers]() -> asio::awaitable<void> {
            for (auto n : numbers) results.push_back(co_await tx.send(request(n)));
        }, asio::detached);
    }
    // Closes first, because receive would block on an empty queue that is still open. Once closed,
    // it returns what is left and then nothing, which ends the loop.
    std::vector<std::int32_t> drain() {
        queue.sender.close();
        std::vector<std::int32_t> got;
        while (auto r = queue.receiver.receive()) got.push_back(number(*r));
        return got;
    }
};

TEST_F(WaitingSend, SuspendsWhileFullAndResumesInArrivalOrder) {
    spawn_producer({1, 2, 3});
    spawn_producer({4});
    bool other_work_ran = false;
    asio::post(io, [&] { other_work_ran = true; });
    io.poll();
    EXPECT_TRUE(other_work_ran);
    EXPECT_EQ(results.size(), 2u) << "the third send and the second producer must be waiting";

    // The consumer takes what is queued; the requests it holds still count against the room.
    EXPECT_EQ(number(*queue.receiver.receive()), 1);
    io.poll();
    EXPECT_EQ(results.size(), 2u);
    EXPECT_TRUE(queue.sender.try_send(request(9)).reason() == SendError::full);
    EXPECT_EQ(number(*queue.receiver.receive()), 2);
    // Coming back for more lets the waiting senders in, oldest first.
    EXPECT_EQ(number(*queue.receiver.receive()), 3);
    io.poll();
    // The first two sends completed at the start. The third receive let in 3 and 4 and returned 3,
    // so only 4 is left to drain.
    EXPECT_EQ(results.size(), 4u);
    for (const auto& r : results) EXPECT_TRUE(r);
    EXPECT_EQ(drain(), (std::vector<std::int32_t>{4}));
}

TEST_F(WaitingSend, TrySendOnFullQueueReturnsAtOnceWithTheRequest) {
    ASSERT_TRUE(queue.sender.try_send(request(1)));
    ASSERT_TRUE(queue.sender.try_send(request(2)));
    auto refused = queue.sender.try_send(InputRequest(Text{"kept"}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.reason(), SendError::full);
    // The request comes back intact, so a caller can retry or report it without keeping a copy.
    EXPECT_EQ(std::get<Text>(refused.take_request().cmd).text, "kept");
    EXPECT_EQ(drain(), (std::vector<std::int32_t>{1, 2}));
}

TEST_F(WaitingSend, CloseRejectsWaitersButDeliversWhatIsQueued) {
    spawn_producer({1, 2, 3, 4});
    io.poll();
    ASSERT_EQ(results.size(), 2u);
    queue.sender.close();
    io.poll();
    ASSERT_EQ(results.size(), 4u) << "the waiting send completes, the next is refused at once";
    EXPECT_EQ(results[2].reason(), SendError::closed);
    // Refused requests return to their sender: 3 and 4 are found in the results, 1 and 2 in the
    // queue, and none in both.
    EXPECT_EQ(number(results[2].take_request()), 3);
    EXPECT_EQ(results[3].reason(), SendError::closed);
    EXPECT_EQ(number(results[3].take_request()), 4);
    EXPECT_EQ(drain(), (std::vector<std::int32_t>{1, 2}));
    EXPECT_FALSE(queue.sender.try_send(request(9)));
}

TEST_F(WaitingSend, CancelledSendTakesItsRequestBack) {
    asio::cancellation_signal cancel;
    // Fills both places and ends, so the send of 3 is the only one waiting when the signal comes.
    spawn_producer({1, 2});
    asio::co_spawn(io, [this, tx = queue.sender]() -> asio::awaitable<void> {
        results.push_back(co_await tx.send(request(3)));
    }, asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    io.poll();
    ASSERT_EQ(results.size(), 2u);
    // The first poll has brought the send to its wait, so the signal reaches a suspended
    // coroutine. Its completion runs in the next poll.
    cancel.emit(asio::cancellation_type::terminal);
    io.poll();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[2].reason(), SendError::cancelled);
    EXPECT_EQ(number(results[2].take_request()), 3);
    EXPECT_EQ(drain(), (std::vector<std::int32_t>{1, 2}));
}

TEST(InjectorQueue, CloseWakesBlockedConsumer) {
    InjectorQueue queue(4);
    // Starts with a value, so the last check proves that receive returned nothing.
    std::optional<InputRequest> got = request(0);
    std::thread consumer([&] { got = queue.receiver.receive(); });
    // This may run before or after the consumer reaches receive; the outcome must be the same.
    queue.sender.close();
    consumer.join();
    EXPECT_FALSE(got);
}

TEST(InjectorQueue, LastSenderGoneClosesQueue) {
    InjectorQueue queue(4);
    // Moved out so that the queue object no longer holds a sender. Only first and its copy then
    // keep the queue open.
    auto first = std::move(queue.sender);
    std::optional<InjectorSender> second(first);
    ASSERT_TRUE(second->try_send(request(1)));
    { auto gone = std::move(first); }
    EXPECT_FALSE(second->is_closed()) << "a clone still holds the queue open";
    second.reset();
    auto r = queue.receiver.receive();
    ASSERT_TRUE(r) << "queued work survives the senders";
    EXPECT_EQ(number(*r), 1);
    EXPECT_FALSE(queue.receiver.receive());
}

TEST(InjectorQueue, DroppedReceiverRefusesSenders) {
    // The optional lets the test destroy the queue, and the receiver in it, while tx lives on.
    std::optional<InjectorQueue> queue(std::in_place, 4);
    auto tx = queue->sender;
    queue.reset();
    auto r = tx.try_send(request(1));
    EXPECT_EQ(r.reason(), SendError::closed);
}

TEST(InjectorQueue, ManyProducerThreadsLoseNothing) {
    InjectorQueue queue(8);
    asio::io_context io;
    constexpr int producers = 4, each = 500;
    for (int p = 0; p < producers; ++p) {
        asio::co_spawn(io, [tx = queue.sender, p]() -> asio::awaitable<void> {
            // The number encodes its producer: 2 * 500 + 203 = 1203, and 1203 / 500 gives 2 again.
            for (int i = 0; i < each; ++i) EXPECT_TRUE(co_await tx.send(request(p * each + i)));
        }, asio::detached);
    }
    std::vector<std::thread> runners;
    // Two threads share the io_context, so sends can truly overlap while the test thread consumes.
    // run() returns once the producers have finished.
    for (int t = 0; t < 2; ++t) runners.emplace_back([&] { io.run(); });
    std::vector<int> seen(producers * each, 0);
    std::vector<int> last(producers, -1);
    // Receives exactly as many requests as are sent. queue.sender is still open, so one more
    // receive would block.
    for (int i = 0; i < producers * each; ++i) {
        auto r = queue.receiver.receive();
        ASSERT_TRUE(r);
        int n = number(*r);
        ++seen[n];
        EXPECT_GT(n, last[n / each]) << "one producer's requests stay in order";
        last[n / each] = n;
    }
    for (auto& t : runners) t.join();
    for (int count : seen) EXPECT_EQ(count, 1);
}

} // namespace
} // namespace corvane::input
