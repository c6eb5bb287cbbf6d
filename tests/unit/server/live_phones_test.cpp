#include "server/forget.hpp"
#include "server/live_phones.hpp"

#include "input/backend.hpp"
#include "input/injector.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A connection as the registry sees it: counts how often it was told to end.
struct FakeConnection {
    std::shared_ptr<std::atomic<int>> ends = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::vector<Ending>> why = std::make_shared<std::vector<Ending>>();
    LivePhones::End end() {
        return [ends = ends, why = why](Ending reason) {
            ++*ends;
            why->push_back(reason);
        };
    }
};

TEST(LivePhones, ArrivalIsAnnouncedOncePerPhoneAndMinuteAndNotBesideAnOpenConnection) {
    LivePhones live;
    FakeConnection a1, a2, b;
    auto t0 = LivePhones::Clock::now();
    auto first = live.open(a1.end());
    auto second = live.open(a2.end());
    auto other = live.open(b.end());
    EXPECT_TRUE(live.sign_in(first, "phone-a", t0));
    EXPECT_FALSE(live.sign_in(second, "phone-a", t0 + 1s)); // the first is still open
    EXPECT_TRUE(live.sign_in(other, "phone-b", t0));
    EXPECT_EQ(live.connected(), (std::set<std::string>{"phone-a", "phone-b"}));

    live.close(first);
    live.close(second);
    auto again = live.open(a1.end());
    EXPECT_FALSE(live.sign_in(again, "phone-a", t0 + 59s)); // within the minute of the first
    live.close(again);
    again = live.open(a1.end());
    EXPECT_TRUE(live.sign_in(again, "phone-a", t0 + 61s));
    auto beside = live.open(a2.end());
    EXPECT_FALSE(live.sign_in(beside, "phone-a", t0 + 200s)); // long after, but beside an open one

    live.announced("phone-c", t0 + 61s); // it has just paired
    auto paired = live.open(b.end());
    EXPECT_FALSE(live.sign_in(paired, "phone-c", t0 + 62s));
}

TEST(LivePhones, EndingAPhoneEndsAllItsConnectionsAndNoOther) {
    LivePhones live;
    FakeConnection a1, a2, b, unsigned_in;
    live.sign_in(live.open(a1.end()), "phone-a");
    live.sign_in(live.open(a2.end()), "phone-a");
    live.sign_in(live.open(b.end()), "phone-b");
    live.open(unsigned_in.end());
    EXPECT_EQ(live.end_device("phone-a"), 2u);
    EXPECT_EQ(live.end_device(""), 0u); // a connection not yet signed in belongs to no phone
    EXPECT_EQ((std::array{a1.ends->load(), a2.ends->load(), b.ends->load(), unsigned_in.ends->load()}),
              (std::array{1, 1, 0, 0}));
    EXPECT_EQ(*a1.why, std::vector{Ending::forgotten}); // the phone is told it was forgotten
}

TEST(LivePhones, EndAllEndsEveryConnectionAndEachLaterOneAtOnce) {
    LivePhones live;
    FakeConnection early, late;
    auto id = live.open(early.end());
    live.end_all();
    EXPECT_EQ(*early.ends, 1);
    EXPECT_FALSE(live.wait_until_empty(10ms));
    auto late_id = live.open(late.end());
    EXPECT_EQ(*late.ends, 1);
    // Both are told the program ends, not that their phone was forgotten.
    EXPECT_EQ((std::pair(*early.why, *late.why)), (std::pair(std::vector{Ending::quitting}, std::vector{Ending::quitting})));
    std::thread closer([&] {
        std::this_thread::sleep_for(20ms);
        live.close(id);
        live.close(late_id);
    });
    EXPECT_TRUE(live.wait_until_empty(5s));
    closer.join();
}

class Forgetting : public ::testing::Test {
protected:
    Forgetting() {
        Config config;
        config.server_id = "s";
        config.name = "Desk";
        config.path = dir / "config.json";
        config.trusted = {{"phone-a", "A", "ha", 1}, {"phone-b", "B", "hb", 2}, {"phone-c", "C", "hc", 3}};
        EXPECT_TRUE(config.save());
        injector.emplace(std::move(*input::spawn_with([] { return input::make_backend(true); })));
        shared = std::make_shared<Shared>(std::move(config), PairingState::make(), injector->sender,
                                          BroadcastSender<AppInfo>(4), BroadcastSender<Clip>(4), true, false,
                                          std::make_shared<UnavailableDesktop>("in this test"));
    }

    std::vector<std::string> saved_ids() {
        auto loaded = Config::load_or_create(dir / "config.json");
        std::vector<std::string> ids;
        for (const auto& d : loaded.value().trusted) ids.push_back(d.device_id);
        return ids;
    }

    testing_support::TempDir dir;
    std::optional<input::Injector> injector;
    SharedHandle shared;
};

TEST_F(Forgetting, OnePhoneLeavesTheSavedListAndItsConnectionsEnd) {
    FakeConnection a, b;
    shared->live.sign_in(shared->live.open(a.end()), "phone-a");
    shared->live.sign_in(shared->live.open(b.end()), "phone-b");
    ASSERT_TRUE(forget_phone(*shared, "phone-b"));
    EXPECT_EQ(saved_ids(), (std::vector<std::string>{"phone-a", "phone-c"}));
    EXPECT_EQ(shared->config.with([](const Config& c) { return c.trusted.size(); }), 2u);
    EXPECT_EQ((std::pair(a.ends->load(), b.ends->load())), (std::pair(0, 1)));
}

TEST_F(Forgetting, AllPhonesLeaveAndEveryConnectionEnds) {
    FakeConnection a, c;
    shared->live.sign_in(shared->live.open(a.end()), "phone-a");
    shared->live.sign_in(shared->live.open(c.end()), "phone-c");
    ASSERT_TRUE(forget_all_phones(*shared));
    EXPECT_TRUE(saved_ids().empty());
    EXPECT_EQ((std::pair(a.ends->load(), c.ends->load())), (std::pair(1, 1)));
}

TEST_F(Forgetting, AFailedSaveIsReportedAndThePhoneIsShutOutAllTheSame) {
    FakeConnection a;
    shared->live.sign_in(shared->live.open(a.end()), "phone-a");
    // The configuration's folder is a file now: nothing can be written there.
    shared->config.with([&](Config& c) { c.path = dir / "config.json" / "x.json"; });
    auto forgotten = forget_phone(*shared, "phone-a");
    ASSERT_FALSE(forgotten);
    EXPECT_NE(forgotten.error().to_string().find("saving the trusted list"), std::string::npos);
    EXPECT_EQ(*a.ends, 1);
    EXPECT_FALSE(shared->config.with([](const Config& c) { return c.is_trusted("phone-a", "anything"); }));
    EXPECT_EQ(shared->config.with([](const Config& c) { return c.trusted.size(); }), 2u);
}

} // namespace
} // namespace corvane
