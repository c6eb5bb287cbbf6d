/*
 * Runs PIN generation, PIN checking and the lockout cooldown through their main outcomes. The
 * lockout test starts from a random PIN, so it picks its wrong guess to suit and allows for the
 * replacement being the same PIN again. Cooldown times are computed from a fixed start, not read
 * from a clock.
 */
#include "pairing.hpp"

#include <gtest/gtest.h>

#include <set>

namespace corvane {
namespace {

using namespace std::chrono_literals;

TEST(PairingTest, RandomPinIsFourDigitsAndVaries) {
    std::set<std::string> seen;
    // One PIN in ten should start with 0, so 2,000 draws without any would mean the padding is
    // lost.
    bool saw_leading_zero = false;
    for (int i = 0; i < 2000; ++i) {
        auto pin = random_pin();
        ASSERT_EQ(pin.size(), 4u);
        for (char c : pin) ASSERT_TRUE(c >= '0' && c <= '9') << pin;
        saw_leading_zero |= pin[0] == '0';
        seen.insert(pin);
    }
    EXPECT_GT(seen.size(), 1500u);
    EXPECT_TRUE(saw_leading_zero);
}

TEST(PairingTest, FiveWrongAttemptsCountDownThenLockOutWithNewPin) {
    auto state = PairingState::make();
    auto old_pin = state.pin;
    // The generated PIN could itself be "0000", so the guess switches to "1111" in that case.
    std::string wrong = old_pin == "0000" ? "1111" : "0000";
    for (int expected : {4, 3, 2, 1}) {
        auto result = state.verify(wrong);
        ASSERT_TRUE(std::holds_alternative<pin_check::Wrong>(result));
        EXPECT_EQ(std::get<pin_check::Wrong>(result).attempts_left, expected);
    }
    EXPECT_TRUE(std::holds_alternative<pin_check::LockedOut>(state.verify(wrong)));
    EXPECT_EQ(state.attempts_left, 5);
    // A new draw can repeat the old PIN, which would then rightly be accepted, so the check
    // applies only when they differ.
    if (state.pin != old_pin) {
        EXPECT_FALSE(std::holds_alternative<pin_check::Accepted>(state.verify(old_pin)));
    }
}

TEST(PairingTest, CorrectPinIsAcceptedOnceAndRotates) {
    auto state = PairingState::make();
    state.pin = "0427";
    state.verify("1111");
    state.verify("1111");
    state.verify("1111");
    state.verify("1111");
    EXPECT_TRUE(std::holds_alternative<pin_check::Accepted>(state.verify("0427")));
    EXPECT_EQ(state.attempts_left, 5);
    // Only the length is checked, since the replacement is random and may equal "0427".
    EXPECT_EQ(state.pin.size(), 4u);
}

TEST(PairingTest, NearMissesAreWrong) {
    for (std::string attempt : {" 0427", "0427 ", "427", "04270", "O427", ""}) {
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
    // The first cooldown ends exactly at 30 s, and the next lockout begins at that instant.
    auto t = t0 + 30s;
    std::chrono::seconds expected = 60s;
    for (int i = 0; i < 10; ++i) {
        cooldown.on_lockout(t);
        EXPECT_TRUE(cooldown.active(t + expected - 1s));
        EXPECT_FALSE(cooldown.active(t + expected));
        t += expected;
        // After 1920 s the doubled 3840 s is cut to 3600 s, and the remaining rounds stay there.
        expected = std::min<std::chrono::seconds>(expected * 2, 3600s);
    }
    cooldown.on_success();
    EXPECT_FALSE(cooldown.active(t));
    cooldown.on_lockout(t);
    EXPECT_FALSE(cooldown.active(t + 30s));
}

} // namespace
} // namespace corvane
