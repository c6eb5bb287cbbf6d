#include "server/run_limits.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace corvane {
namespace {

using Ticket = RunLimits::Ticket;

bool admitted(const std::variant<Ticket, RunLimits::Refusal>& result) { return std::holds_alternative<Ticket>(result); }

// Each bound on its own: the run that would pass it is refused with a reason, the others admitted.
TEST(RunLimitsTest, EachBoundRefusesTheRunThatWouldPassIt) {
    const RunBounds bounds{2, 100, 3, 250};
    struct Step {
        const char* device;
        std::size_t bytes;
        bool expected;
        const char* why;
    };
    const Step steps[] = {
        {"a", 10, true, "first run"},
        {"a", 10, true, "second run"},
        {"a", 1, false, "a third run of one device"},
        {"b", 101, false, "more bytes than a device may hold"},
        {"b", 100, true, "exactly the device's bytes"},
        {"c", 10, false, "a fourth run in total"},
    };
    RunLimits limits(bounds);
    std::vector<Ticket> held;
    for (const auto& step : steps) {
        auto result = limits.admit(step.device, step.bytes);
        EXPECT_EQ(admitted(result), step.expected) << step.why;
        if (auto* ticket = std::get_if<Ticket>(&result)) held.push_back(std::move(*ticket));
        else EXPECT_FALSE(std::get<RunLimits::Refusal>(result).text.empty());
    }
    EXPECT_EQ(limits.total().runs, 3u);
    EXPECT_EQ(limits.total().bytes, 120u);

    RunLimits by_bytes(RunBounds{8, 100, 8, 150});
    auto first = by_bytes.admit("a", 100);
    EXPECT_TRUE(admitted(first));
    EXPECT_FALSE(admitted(by_bytes.admit("b", 51))) << "more bytes than the server may hold";
    EXPECT_TRUE(admitted(by_bytes.admit("b", 50)));
}

// What a run held is given back when its ticket goes, however often it was moved; a device that
// comes back (a reconnect) finds its share still taken by the runs that go on.
TEST(RunLimitsTest, AnEndedRunGivesItsShareBackAndAReconnectGetsNoFreshOne) {
    RunLimits limits(RunBounds{1, 100, 2, 1000});
    std::optional<Ticket> running;
    {
        auto result = limits.admit("phone", 40);
        ASSERT_TRUE(admitted(result));
        Ticket moved(std::move(std::get<Ticket>(result)));
        running.emplace(std::move(moved));
    }
    EXPECT_EQ(limits.usage("phone").runs, 1u);
    EXPECT_EQ(limits.usage("phone").bytes, 40u);
    EXPECT_FALSE(admitted(limits.admit("phone", 1))) << "the same device, on a new connection";
    running.reset();
    EXPECT_EQ(limits.usage("phone").runs, 0u);
    EXPECT_EQ(limits.total().runs, 0u);
    EXPECT_EQ(limits.total().bytes, 0u);
    EXPECT_TRUE(admitted(limits.admit("phone", 1)));
}

} // namespace
} // namespace corvane
