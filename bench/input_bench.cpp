// Injector queue figures: end-to-end throughput from one producer coroutine through the
// injector thread with the dry-run backend, and the cost of a try_send that finds the queue full.
#include "input/injector.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

namespace asio = boost::asio;
using namespace corvane::input;

// One producer coroutine sends a batch of motion commands with the waiting send; the last one
// asks for a reply, so an iteration ends only when the injector has executed the whole batch.
void BM_QueueThroughputDryRun(benchmark::State& state) {
    const auto batch = static_cast<std::int32_t>(state.range(0));
    InjectorQueue queue(queue_capacity);
    DryRun dry;
    std::thread injector([&] { run_injector(queue.receiver, dry); });
    asio::io_context io;
    for (auto _ : state) {
        auto done = asio::co_spawn(io, [&]() -> asio::awaitable<bool> {
            for (std::int32_t i = 1; i < batch; ++i) {
                InputRequest request(MoveRel{i, -i});
                if (!co_await queue.sender.send(std::move(request))) co_return false;
            }
            auto [reply, receiver] = ReplyChannel::make();
            InputRequest last(std::move(reply), MoveRel{0, 0});
            if (!co_await queue.sender.send(std::move(last))) co_return false;
            auto outcome = co_await receiver.async_receive(asio::use_awaitable);
            co_return outcome.status == ReplyStatus::answered;
        }, asio::use_future);
        io.restart();
        io.run();
        if (!done.get()) state.SkipWithError("the injector did not take the batch");
    }
    queue.sender.close();
    injector.join();
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["executed"] = static_cast<double>(dry.moves);
}
BENCHMARK(BM_QueueThroughputDryRun)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick for the figure above, measured in the same run: the plainest bounded queue (one
// mutex, two condition variables, one request per lock) carrying the same batch from a
// producer thread to a consumer thread with the same backend. The README gives the injector
// queue's throughput as a ratio to this, since the machine's speed varies from run to run.
void BM_PlainMutexQueueThroughput(benchmark::State& state) {
    const auto batch = static_cast<std::int32_t>(state.range(0));
    std::mutex mutex;
    std::condition_variable not_empty, not_full;
    std::deque<InputRequest> items;
    bool closed = false;
    DryRun dry;
    std::atomic<std::int64_t> executed{0};
    std::thread consumer([&] {
        for (;;) {
            std::unique_lock lock(mutex);
            not_empty.wait(lock, [&] { return !items.empty() || closed; });
            if (items.empty()) return;
            InputRequest request = std::move(items.front());
            items.pop_front();
            lock.unlock();
            not_full.notify_one();
            (void)dry.exec(request.cmd);
            executed.fetch_add(1, std::memory_order_release);
        }
    });
    for (auto _ : state) {
        auto target = executed.load() + batch;
        for (std::int32_t i = 0; i < batch; ++i) {
            std::unique_lock lock(mutex);
            not_full.wait(lock, [&] { return items.size() < queue_capacity; });
            items.emplace_back(MoveRel{i, -i});
            lock.unlock();
            not_empty.notify_one();
        }
        while (executed.load(std::memory_order_acquire) < target) std::this_thread::yield();
    }
    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    not_empty.notify_one();
    consumer.join();
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PlainMutexQueueThroughput)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Motion frames use try_send: on a full queue it must return at once with the request.
void BM_TrySendOnFullQueue(benchmark::State& state) {
    InjectorQueue queue(queue_capacity);
    for (std::size_t i = 0; i < queue_capacity; ++i) queue.sender.try_send(InputRequest(MoveRel{1, 1}));
    std::int64_t refused = 0;
    for (auto _ : state) {
        auto result = queue.sender.try_send(InputRequest(MoveRel{1, 1}));
        refused += !result && result.reason() == SendError::full;
        benchmark::DoNotOptimize(result);
    }
    if (refused != state.iterations()) state.SkipWithError("a try_send on the full queue was not refused");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrySendOnFullQueue);

// The same while the consumer is busy draining and producers keep it full: the refusal still
// only takes the queue's lock briefly, never waits for room.
void BM_TrySendWhileConsumerDrains(benchmark::State& state) {
    InjectorQueue queue(queue_capacity);
    DryRun dry;
    std::thread injector([&] { run_injector(queue.receiver, dry); });
    std::int64_t accepted = 0;
    for (auto _ : state) accepted += static_cast<bool>(queue.sender.try_send(InputRequest(MoveRel{1, 1})));
    queue.sender.close();
    injector.join();
    state.SetItemsProcessed(state.iterations());
    state.counters["accepted"] = static_cast<double>(accepted);
}
BENCHMARK(BM_TrySendWhileConsumerDrains)->UseRealTime();

} // namespace
