/*
 * Drives PIN pairing through its full cycle: generation, wrong tries, lockout, acceptance and the
 * cooldown between lockouts. Scenarios that end with a new PIN run through until_the_pin_changes,
 * so later checks can rely on the old and new PINs being different. Each test builds its own
 * state, and time is passed in as plain values, so nothing sleeps.
 */
#include "pairing/pairing.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(PairingTest, RandomPinIsFourDigitsAndVaries) {
    std::set<std::string> seen;
    bool saw_leading_zero = false;
    for (int i = 0; i < 2000; ++i) {
        auto pin = random_pin();
        ASSERT_EQ(pin.size(), 4u);
        for (char c : pin) ASSERT_TRUE(c >= '0' && c <= '9') << pin;
        saw_leading_zero |= pin[0] == '0';
        seen.insert(pin);
    }
    // About 1,800 distinct values are expected from 2,000 even draws out of 10,000, so 1,500
    // leaves wide room for chance.
    EXPECT_GT(seen.size(), 1500u);
    EXPECT_TRUE(saw_leading_zero);
}

// Runs `scenario` on fresh states until the PIN it leaves behind differs from the one it started with
// (a new PIN repeats the old one once in 10,000 draws); gives that state and the old PIN. A PIN that
// never changes fails.
template <class Scenario>
std::pair<PairingState, std::string> until_the_pin_changes(Scenario scenario) {
    for (int run = 0; run < 20; ++run) {
        auto state = PairingState::make();
        // A fixed PIN makes "1111" a known wrong guess inside the scenarios.
        state.pin = "0427";
        scenario(state);
        if (state.pin != "0427") return {state, "0427"};
    }
    ADD_FAILURE() << "the PIN stayed the same in 20 runs";
    return {};
}

// get_if gives null for the other outcomes, so a lockout or an acceptance yields false instead of
// throwing.
bool is_wrong(const PinCheck& check, int attempts_left) {
    auto wrong = std::get_if<pin_check::Wrong>(&check);
    return wrong && wrong->attempts_left == attempts_left;
}

TEST(PairingTest, FiveWrongAttemptsCountDownThenLockOutWithNewPin) {
    auto [state, old_pin] = until_the_pin_changes([](PairingState& state) {
        for (int expected : {4, 3, 2, 1}) {
            auto result = state.verify("1111");
            ASSERT_TRUE(is_wrong(result, expected)) << expected;
        }
        EXPECT_FALSE(state.replaced_after_lockout);
        // The fifth miss reports LockedOut, not Wrong with 0 attempts left.
        EXPECT_TRUE(std::holds_alternative<pin_check::LockedOut>(state.verify("1111")));
        EXPECT_EQ(state.attempts_left, 5);
        EXPECT_TRUE(state.replaced_after_lockout) << "the page says why the PIN changed";
    });
    ASSERT_EQ(state.pin.size(), 4u);
    // This miss costs one attempt, so seeing 4 also shows that the lockout restored the counter to
    // 5.
    EXPECT_TRUE(is_wrong(state.verify(old_pin), 4)) << "the PIN shown before the lockout is refused";
    std::string current = state.pin;
    EXPECT_TRUE(std::holds_alternative<pin_check::Accepted>(state.verify(current)));
    EXPECT_FALSE(state.replaced_after_lockout) << "a pairing's new PIN replaced no locked-out one";
}

TEST(PairingTest, CorrectPinIsAcceptedOnceAndRotates) {
    auto [state, old_pin] = until_the_pin_changes([](PairingState& state) {
        // Four misses leave one attempt, so the right PIN must still work on the last try.
        for (int i = 0; i < 4; ++i) state.verify("1111");
        EXPECT_TRUE(std::holds_alternative<pin_check::Accepted>(state.verify("0427")));
        EXPECT_EQ(state.attempts_left, 5) << "a success resets the counter";
    });
    ASSERT_EQ(state.pin.size(), 4u);
    EXPECT_TRUE(is_wrong(state.verify(old_pin), 4)) << "an accepted PIN is not accepted again";
    std::string current = state.pin;
    EXPECT_TRUE(std::holds_alternative<pin_check::Accepted>(state.verify(current)));
}

TEST(PairingTest, NearMissesAreWrong) {
    for (std::string attempt : {" 0427", "0427 ", "427", "04270", "O427", ""}) {
        // A fresh state for each attempt: six misses on a shared one would reach the lockout at
        // the fifth.
        PairingState state;
        state.pin = "0427";
        EXPECT_TRUE(std::holds_alternative<pin_check::Wrong>(state.verify(attempt))) << attempt;
    }
}

TEST(PairingTest, CooldownDoublesUpToAnHourAndResetsOnSuccess) {
    LockoutCooldown cooldown;
    auto t0 = LockoutCooldown::Clock::time_point{} + 1000h;
    EXPECT_FALSE(cooldown.active(t0));
    cooldown.on_lockout(t0);
    EXPECT_TRUE(cooldown.active(t0 + 29s));
    EXPECT_FALSE(cooldown.active(t0 + 30s));
    auto t = t0 + 30s;
    std::chrono::seconds expected = 60s;
    // Expected lengths run 60, 120, 240, 480, 960 and 1920 s, then stay at 3600 s. Each lockout
    // starts at the instant the previous cooldown ends, so the doubling has to survive expiry.
    for (int i = 0; i < 10; ++i) {
        cooldown.on_lockout(t);
        EXPECT_TRUE(cooldown.active(t + expected - 1s));
        EXPECT_FALSE(cooldown.active(t + expected));
        t += expected;
        expected = std::min<std::chrono::seconds>(expected * 2, 3600s);
    }
    cooldown.on_success();
    EXPECT_FALSE(cooldown.active(t));
    cooldown.on_lockout(t);
    // Back to 30 s: without the reset, the hour-long cooldown would still be running here.
    EXPECT_FALSE(cooldown.active(t + 30s));
}

} // namespace
} // namespace corvane
