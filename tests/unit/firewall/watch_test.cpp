#include "firewall/watch.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace corvane::firewall {
namespace {

using namespace std::chrono_literals;

constexpr const char* exe = R"(C:\Corvane\Corvane.exe)";

Reading reading(std::vector<Rule> rules, NetworkCategory category = NetworkCategory::private_network) {
    Reading r;
    r.domain_settings = r.private_settings = r.public_settings = {true, false, false};
    r.rules = std::move(rules);
    r.category = category;
    return r;
}
const Rule allowed{"Corvane", true, true, true, private_profile, exe, "*", 256};
const Rule blocking{"corvane", true, false, true, all_profiles, exe, "*", 256};

// Gives the readings it was given, one per read (the last one again once they run out).
struct ScriptedProbe final : FirewallProbe {
    std::shared_ptr<std::deque<Reading>> script = std::make_shared<std::deque<Reading>>();
    std::shared_ptr<std::vector<std::string>> addresses = std::make_shared<std::vector<std::string>>();
    Reading read(const std::string& address) override {
        addresses->push_back(address);
        Reading r = script->front();
        if (script->size() > 1) script->pop_front();
        return r;
    }
};

struct WatchFixture : ::testing::Test {
    ScriptedProbe* probe = new ScriptedProbe;
    std::shared_ptr<std::deque<Reading>> script = probe->script;
    std::shared_ptr<std::vector<std::string>> reads = probe->addresses;
    std::string address = "192.168.1.20";
    bool connected = false;
    std::vector<std::string> notices;
    FirewallWatch watch{std::unique_ptr<FirewallProbe>(probe), exe, 1978,
                        {[this] { return address; }, [this] { return connected; },
                         [this](const std::string& text) { notices.push_back(text); }}};
    FirewallWatch::Clock::time_point t0 = FirewallWatch::Clock::now();
};

TEST_F(WatchFixture, AProblemIsSaidAtStartAndAtEachChangeOnceAndItsEndOnce) {
    *script = {reading({}), reading({}), reading({blocking}), reading({allowed}), reading({allowed}),
               reading({allowed}, NetworkCategory::public_network)};
    auto step = recheck_interval;
    EXPECT_EQ(watch.look(t0).verdict, Verdict::no_rule);
    EXPECT_EQ(watch.look(t0 + step).verdict, Verdict::no_rule);
    EXPECT_EQ(watch.look(t0 + 2 * step).verdict, Verdict::blocked);
    EXPECT_EQ(watch.look(t0 + 3 * step).verdict, Verdict::reachable);
    EXPECT_EQ(watch.look(t0 + 4 * step).verdict, Verdict::reachable);
    EXPECT_EQ(watch.look(t0 + 5 * step).verdict, Verdict::private_only_on_public);
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[0], *problem_text({Verdict::no_rule, NetworkCategory::private_network}));
    EXPECT_EQ(notices[1], *problem_text({Verdict::blocked, NetworkCategory::private_network}));
    EXPECT_EQ(notices[2], reachable_again_text);
    EXPECT_EQ(notices[3], *problem_text({Verdict::private_only_on_public, NetworkCategory::public_network}));
}

TEST_F(WatchFixture, NothingIsSaidWhenAllIsWellOrNothingIsKnown) {
    *script = {reading({allowed}), Reading{}, reading({allowed})};
    watch.look(t0);
    EXPECT_EQ(watch.look(t0 + recheck_interval).verdict, Verdict::unknown);
    watch.look(t0 + 2 * recheck_interval);
    EXPECT_TRUE(notices.empty());
}

TEST_F(WatchFixture, ReadsAgainOnANewAddressOrWhenDueAndStopsRecheckingOnceAPhoneConnected) {
    *script = {reading({})};
    watch.look(t0);
    watch.look(t0 + recheck_interval - 1s); // not due yet
    EXPECT_EQ(reads->size(), 1u);
    address = "10.0.0.7"; // another network
    watch.look(t0 + 1min);
    EXPECT_EQ(*reads, (std::vector<std::string>{"192.168.1.20", "10.0.0.7"}));
    watch.look(t0 + 1min + recheck_interval);
    EXPECT_EQ(reads->size(), 3u) << "read again every few minutes while no phone has connected";
    connected = true;
    watch.look(t0 + 1min + 2 * recheck_interval);
    connected = false;
    watch.look(t0 + 1min + 5 * recheck_interval);
    EXPECT_EQ(reads->size(), 3u) << "a phone has connected: no more reads on a timer";
    address = "192.168.1.20";
    watch.look(t0 + 1min + 6 * recheck_interval);
    EXPECT_EQ(reads->size(), 4u) << "a new address is read all the same";
    watch.look(t0 + 1min + 6 * recheck_interval, true);
    EXPECT_EQ(reads->size(), 5u) << "forced";
    EXPECT_EQ(notices.size(), 1u) << "the same problem is said once";
}

TEST_F(WatchFixture, AReadAfterTheMenusActionIsSaidByItsCallerAlone) {
    *script = {reading({}), reading({allowed}), reading({allowed})};
    watch.look(t0);
    EXPECT_EQ(watch.reread(t0 + 1s).verdict, Verdict::reachable);
    watch.look(t0 + recheck_interval + 1s);
    EXPECT_EQ(notices.size(), 1u) << "only the problem at start; the menu says the outcome itself";
    EXPECT_EQ(watch.current().verdict, Verdict::reachable);
}

} // namespace
} // namespace corvane::firewall
