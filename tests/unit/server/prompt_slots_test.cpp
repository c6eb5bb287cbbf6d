// The approval prompts a stranger can hold: one per address, so the owner's phone at another
// address is still asked about.
#include "server/open_prompts.hpp"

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

TEST(PromptSlots, OnePerAddressAndPerDeviceAndFourInAll) {
    OpenPrompts prompts;
    EXPECT_TRUE(prompts.try_open("a", "10.0.0.1"));
    EXPECT_FALSE(prompts.try_open("b", "10.0.0.1")) << "a second device id from the same address";
    EXPECT_FALSE(prompts.try_open("a", "10.0.0.2")) << "the same device id from another address";
    EXPECT_TRUE(prompts.try_open("c", "10.0.0.2"));
    EXPECT_TRUE(prompts.try_open("d", "10.0.0.3"));
    EXPECT_TRUE(prompts.try_open("e", "10.0.0.4"));
    EXPECT_FALSE(prompts.try_open("f", "10.0.0.5")) << "four are open";
    prompts.close("a", "10.0.0.1");
    EXPECT_TRUE(prompts.try_open("b", "10.0.0.1"));
}

TEST(PromptSlots, AStrangerMakingUpDeviceIdsAtOneAddressDoesNotKeepTheOwnerFromBeingAsked) {
    ServerHarness server;
    std::vector<std::unique_ptr<TestPhone>> stranger;
    for (int i = 0; i < 4; ++i) {
        stranger.push_back(TestPhone::connect(server.port(), "127.0.0.2"));
        stranger.back()->hello(fmt::format("made-up-{}", i));
        ASSERT_TRUE(stranger.back()->read()); // approval_pending
    }
    std::this_thread::sleep_for(200ms);
    auto owner = TestPhone::connect(server.port(), "127.0.0.3");
    owner->hello("owner-phone");
    ASSERT_TRUE(owner->read()); // approval_pending
    ASSERT_TRUE(server.prompt_gate->wait_for_calls(2));
    EXPECT_THAT(server.desktop->asked(), ElementsAre("127.0.0.2", "127.0.0.3"));
}

} // namespace
} // namespace corvane
