// Forgetting a phone ends its service at once: once forgetting returns, nothing the phone asked
// for is carried out or answered, on any of its connections, whatever state each is in.
#include "server/forget.hpp"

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
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::vector<std::string> injected(const ServerHarness& server) {
    // The backend's list is written on the injector thread; it is read once that thread waits.
    return *server.injected;
}

TEST(ForgettingEndsService, AConnectionPastItsTokenCheckButNotYetInItsSessionGetsNothingMore) {
    ServerHarness server;
    auto phone_id = ServerHarness::phone(0);
    server.desktop_gate->shut(); // the welcome waits for the volume: the token is checked, the session not begun
    auto phone = TestPhone::connect(server.port());
    phone->hello(phone_id.device_id, phone_id.token);
    ASSERT_TRUE(server.desktop_gate->wait_for_calls(1));
    phone->send(R"({"t":"ping","id":5})");
    phone->send(R"({"t":"click","btn":"l","id":6})");
    std::this_thread::sleep_for(100ms); // both are read by now

    ASSERT_TRUE(forget_phone(*server.shared, phone_id.device_id));
    server.desktop_gate->open();

    EXPECT_THAT(phone->read_until_closed(), IsEmpty()); // no welcome, no pong, no ack
    EXPECT_TRUE(phone->closed());
    EXPECT_THAT(injected(server), IsEmpty());
}

TEST(ForgettingEndsService, RequestsAlreadyReadOrQueuedAreNeitherCarriedOutNorAnswered) {
    ServerHarness server;
    auto phone_id = ServerHarness::phone(0);
    auto phone = TestPhone::connect(server.port());
    phone->hello(phone_id.device_id, phone_id.token);
    auto welcome = phone->read();
    ASSERT_TRUE(welcome);
    ASSERT_THAT(*welcome, HasSubstr(R"("t":"welcome")"));

    server.injector_gate->shut();
    server.desktop_gate->shut();
    phone->send(R"({"t":"click","btn":"l","id":1})"); // being carried out when the phone is forgotten
    ASSERT_TRUE(server.injector_gate->wait_for_calls(1));
    phone->send(R"({"t":"click","btn":"r","id":2})"); // waiting in the injector's queue
    phone->send(R"({"t":"clip_get","id":3})");        // the session waits for the desktop...
    ASSERT_TRUE(server.desktop_gate->wait_for_calls(1));
    phone->send(R"({"t":"ping","id":4})");            // ...with this read behind it
    phone->send(R"({"t":"key_text","text":"typed after","id":7})");
    std::this_thread::sleep_for(100ms);

    ASSERT_TRUE(forget_phone(*server.shared, phone_id.device_id));
    server.desktop_gate->open();
    server.injector_gate->open();

    auto after = phone->read_until_closed();
    EXPECT_THAT(after, IsEmpty());
    EXPECT_TRUE(phone->closed());
    server.injector_gate->wait_for_calls(2, 300ms); // what would have come by now
    auto done = injected(server);
    EXPECT_THAT(done, Not(Contains("Click { btn: R }")));
    EXPECT_THAT(done, Not(Contains(HasSubstr("typed after"))));
}

TEST(ForgettingEndsService, ForgettingAllReachesAConnectionPastItsTokenCheck) {
    ServerHarness server(2);
    server.desktop_gate->shut();
    auto first = TestPhone::connect(server.port());
    first->hello(ServerHarness::phone(0).device_id, ServerHarness::phone(0).token);
    auto second = TestPhone::connect(server.port(), "127.0.0.2");
    second->hello(ServerHarness::phone(1).device_id, ServerHarness::phone(1).token);
    ASSERT_TRUE(server.desktop_gate->wait_for_calls(2));

    ASSERT_TRUE(forget_all_phones(*server.shared));
    server.desktop_gate->open();

    EXPECT_THAT(first->read_until_closed(), IsEmpty());
    EXPECT_THAT(second->read_until_closed(), IsEmpty());
    EXPECT_TRUE(first->closed() && second->closed());
}

TEST(ForgettingEndsService, AnotherPhoneIsServedOnAsBefore) {
    ServerHarness server(2);
    auto kept = TestPhone::connect(server.port());
    kept->hello(ServerHarness::phone(1).device_id, ServerHarness::phone(1).token);
    ASSERT_TRUE(kept->read());
    ASSERT_TRUE(forget_phone(*server.shared, ServerHarness::phone(0).device_id));
    kept->send(R"({"t":"ping","id":9})");
    auto pong = kept->read();
    ASSERT_TRUE(pong);
    EXPECT_EQ(*pong, R"({"t":"pong","id":9})");
}

} // namespace
} // namespace corvane
