// What unauthenticated connections may hold: a few per address and in all, for a bounded time;
// a phone that presents its token is always let in and leaves their count.
#include "server/strangers.hpp"

#include "support/server_harness.hpp"

#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing_support::ServerHarness;
using testing_support::TestPhone;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct LetGo {
    std::vector<std::string> names;
    std::function<void()> of(const std::string& name) {
        return [this, name] { names.push_back(name); };
    }
};

StrangerLimits small_limits() {
    StrangerLimits limits;
    limits.total = 4;
    limits.per_source = 2;
    limits.grace = 10s;
    return limits;
}

TEST(Strangers, AnAddressAtItsBoundLetsGoItsOwnIdlestConnection) {
    Strangers strangers;
    strangers.limits = small_limits();
    LetGo let_go;
    auto t = Strangers::Clock::time_point{} + 100h;
    auto a1 = strangers.admit("10.0.0.1", let_go.of("a1"), t);
    strangers.admit("10.0.0.1", let_go.of("a2"), t + 1s);
    strangers.admit("10.0.0.2", let_go.of("b1"), t + 2s);
    strangers.heard(a1, t + 20s); // a1 spoke last: a2 is the idler one
    strangers.admit("10.0.0.1", let_go.of("a3"), t + 30s);
    EXPECT_THAT(let_go.names, ElementsAre("a2"));
    EXPECT_EQ(strangers.count(), 3u);
}

TEST(Strangers, AllAddressesAtTheBoundLetGoTheIdlestAndOneWithAPromptLast) {
    Strangers strangers;
    strangers.limits = small_limits();
    LetGo let_go;
    auto t = Strangers::Clock::time_point{} + 100h;
    auto a = strangers.admit("10.0.0.1", let_go.of("a"), t);
    strangers.admit("10.0.0.2", let_go.of("b"), t + 1s);
    strangers.admit("10.0.0.3", let_go.of("c"), t + 2s);
    strangers.admit("10.0.0.4", let_go.of("d"), t + 3s);
    strangers.prompting(a, true);
    strangers.admit("10.0.0.5", let_go.of("e"), t + 30s);
    strangers.admit("10.0.0.6", let_go.of("f"), t + 31s);
    EXPECT_THAT(let_go.names, ElementsAre("b", "c"));
    EXPECT_TRUE(strangers.is_prompting(a));
}

TEST(Strangers, ConnectionsInTheirFirstSecondsAreNotLetGoAndAuthenticatedOnesLeaveTheCount) {
    Strangers strangers;
    strangers.limits = small_limits();
    LetGo let_go;
    auto t = Strangers::Clock::time_point{} + 100h;
    std::vector<Strangers::Id> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(strangers.admit("10.0.0.1", let_go.of(fmt::format("p{}", i)), t));
    EXPECT_TRUE(let_go.names.empty()) << "a burst of phones from one address all get their hello in";
    for (auto id : ids) strangers.authenticated(id);
    EXPECT_EQ(strangers.count(), 0u);
    EXPECT_FALSE(strangers.counts(ids[0]));
}

StrangerLimits quick_limits() {
    StrangerLimits limits;
    limits.total = 6;
    limits.per_source = 2;
    limits.grace = 0ms;
    limits.unpaired = 400ms;
    limits.prompting = 1500ms;
    return limits;
}

TEST(StrangersServed, AnUnpairedSessionEndsAfterItsTimeAndLaterWhileItsPromptIsOpen) {
    auto limits = quick_limits();
    limits.prompting = 3000ms;
    ServerHarness server(1, limits);
    // The second phone's address has a prompt open already: it gets none of its own.
    server.shared->prompts.with([](OpenPrompts& p) { return p.try_open("x", "127.0.0.3"); });
    auto prompted = TestPhone::connect(server.port(), "127.0.0.2");
    prompted->hello("prompted");
    ASSERT_TRUE(server.prompt_gate->wait_for_calls(1));
    auto unprompted = TestPhone::connect(server.port(), "127.0.0.3");
    unprompted->hello("unprompted");

    auto start = std::chrono::steady_clock::now();
    unprompted->read_until_closed(5s);
    auto unprompted_end = std::chrono::steady_clock::now() - start;
    prompted->read_until_closed(5s);
    auto prompted_end = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(unprompted->closed());
    EXPECT_TRUE(prompted->closed());
    // The phone is told why, in words it can show.
    for (auto* phone : {unprompted.get(), prompted.get()}) {
        EXPECT_EQ(phone->close_reason().code, 1008);
        EXPECT_EQ(phone->close_reason().reason, "not paired in time; connect again to pair");
    }
    EXPECT_LT(unprompted_end, 2000ms);
    EXPECT_GT(prompted_end, 2500ms);
    EXPECT_EQ(server.prompt_gate->calls(), 1);
}

TEST(StrangersServed, StrangersPushOutStrangersAndAPhoneWithItsTokenIsServedBeyondThem) {
    ServerHarness server(1, quick_limits());
    std::vector<std::unique_ptr<TestPhone>> strangers;
    for (int i = 0; i < 3; ++i) {
        strangers.push_back(TestPhone::connect(server.port(), "127.0.0.2"));
        strangers.back()->hello(fmt::format("s{}", i));
        ASSERT_TRUE(strangers.back()->read()); // approval_pending: its hello is in
    }
    // The first waits for its prompt, so the second, idle, is let go.
    strangers[1]->read_until_closed(2s);
    EXPECT_TRUE(strangers[1]->closed()) << "the third from one address pushed out an earlier one";
    EXPECT_FALSE(strangers[0]->read(100ms)) << "nothing for the one with its prompt open";
    EXPECT_FALSE(strangers[0]->closed());
    for (int i = 0; i < 8; ++i) {
        strangers.push_back(TestPhone::connect(server.port(), fmt::format("127.0.0.{}", 10 + i)));
        strangers.back()->hello(fmt::format("t{}", i));
        ASSERT_TRUE(strangers.back()->read());
    }
    EXPECT_LE(server.shared->strangers.count(), 6u);

    auto phone = TestPhone::connect(server.port(), "127.0.0.50");
    phone->hello(ServerHarness::phone(0).device_id, ServerHarness::phone(0).token);
    auto welcome = phone->read();
    ASSERT_TRUE(welcome);
    EXPECT_THAT(*welcome, HasSubstr(R"("t":"welcome")"));
    for (int i = 0; i < 8; ++i) {
        strangers.push_back(TestPhone::connect(server.port(), fmt::format("127.0.0.{}", 60 + i)));
        strangers.back()->hello(fmt::format("u{}", i));
    }
    phone->send(R"({"t":"ping","id":1})");
    auto pong = phone->read();
    ASSERT_TRUE(pong);
    EXPECT_EQ(*pong, R"({"t":"pong","id":1})");
}

} // namespace
} // namespace corvane
