#include "base/thread_exit.hpp"
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvane {
namespace {

std::atomic<int> alive{0};

struct Counted {
    Counted() { ++alive; }
    ~Counted() { --alive; }
    int uses = 0;
};

// Each thread has its own, made once, and it goes with its thread.
TEST(ThreadExit, AThreadsOwnObjectIsMadeOnceAndGoesWithItsThread) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([] {
            ++platform::thread_own<Counted>().uses;
            ++platform::thread_own<Counted>().uses;
            EXPECT_EQ(platform::thread_own<Counted>().uses, 2);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(alive.load(), 0);
}

// Threads that parsed and then ended leave the heap sound: each one's spare parser storage is
// freed once, at its end (freed wrongly, the heap breaks at the next allocations or ends).
TEST(ThreadExit, ThreadsThatParsedAndEndedLeaveTheHeapSound) {
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([] {
                for (int n = 0; n < 3; ++n)
                    EXPECT_TRUE(json::parse(R"({"t":"click","btn":"l","id":7,"more":[1,2,{"x":"y"}]})").has_value());
            });
        for (auto& thread : threads) thread.join();
    }
    EXPECT_TRUE(json::parse(R"({"after":[true,false,null]})").has_value());
}

} // namespace
} // namespace corvane
