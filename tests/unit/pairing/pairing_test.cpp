#include "pairing/pairing.hpp"

#include <fmt/format.h>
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

// Five wrong PINs from one address and it waits, 30 s, then twice as long each round up to an
// hour; a pairing from it forgets that.
TEST(PinGuardTest, EachAddressWaitsAfterFiveWrongPinsDoublingUpToAnHour) {
    PinGuard guard;
    auto t = PinGuard::Clock::time_point{} + 1000h;
    std::chrono::seconds expected = 30s;
    for (int round = 0; round < 9; ++round) {
        for (unsigned left : {4u, 3u, 2u, 1u}) EXPECT_EQ(guard.on_wrong("10.0.0.9", t).left, left);
        EXPECT_EQ(guard.on_wrong("10.0.0.9", t).left, 0u);
        EXPECT_EQ(guard.turn("10.0.0.9", t + expected - 1s), PinGuard::Turn::waiting) << "round " << round;
        EXPECT_EQ(guard.turn("10.0.0.10", t), PinGuard::Turn::allowed) << "another address is not held up";
        t += expected;
        EXPECT_EQ(guard.turn("10.0.0.9", t), PinGuard::Turn::allowed);
        expected = std::min<std::chrono::seconds>(expected * 2, 3600s);
        guard.resume(); // the ceiling is another test's matter
    }
    guard.on_success("10.0.0.9");
    for (int i = 0; i < 5; ++i) guard.on_wrong("10.0.0.9", t);
    EXPECT_EQ(guard.turn("10.0.0.9", t + 30s), PinGuard::Turn::allowed);
}

TEST(PinGuardTest, TheCeilingOverAllAddressesPausesUntilResumed) {
    PinGuard guard;
    auto t = PinGuard::Clock::time_point{} + 1000h;
    for (unsigned i = 1; i < PinGuard::ceiling; ++i)
        EXPECT_FALSE(guard.on_wrong(fmt::format("10.0.1.{}", i), t).paused_now);
    EXPECT_TRUE(guard.on_wrong("10.0.2.1", t).paused_now);
    EXPECT_EQ(guard.turn("10.0.3.1", t), PinGuard::Turn::paused) << "a fresh address too";
    EXPECT_TRUE(guard.remind(t));
    EXPECT_FALSE(guard.remind(t + 59s));
    EXPECT_TRUE(guard.remind(t + 60s));
    EXPECT_TRUE(guard.resume());
    EXPECT_FALSE(guard.resume());
    EXPECT_EQ(guard.turn("10.0.3.1", t), PinGuard::Turn::allowed);
    EXPECT_EQ(guard.wrong_since_resume(), 0u);
}

TEST(PinGuardTest, RemembersABoundedNumberOfAddresses) {
    PinGuard guard;
    auto t = PinGuard::Clock::time_point{} + 1000h;
    for (std::size_t i = 0; i < PinGuard::remembered_addresses + 50; ++i) {
        guard.on_wrong(fmt::format("a{}", i), t + std::chrono::seconds(i));
        guard.resume();
    }
    EXPECT_EQ(guard.remembered(), PinGuard::remembered_addresses);
    // The newest are still counted: the last address has now used 2.
    EXPECT_EQ(guard.on_wrong(fmt::format("a{}", PinGuard::remembered_addresses + 49), t + 2000s).left, 3u);
}

// The PIN's own five attempts are counted over all addresses: guesses from many addresses
// replace it, and a correct PIN from an address that does not wait pairs at once.
TEST(PinGuardTest, AttemptsReplaceThePinAfterFiveInAllAndTheRightOneFromAnyAddressPairs) {
    PairingState state = PairingState::make();
    PinGuard guard;
    auto t = PinGuard::Clock::time_point{} + 1000h;
    auto wrong_for = [&] { return state.pin == "0000" ? std::string("1111") : std::string("0000"); };
    EXPECT_EQ(attempt_pin(state, guard, "10.0.0.1", wrong_for(), t).kind, PinAttempt::Kind::wrong);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt_pin(state, guard, "10.0.0.1", wrong_for(), t).kind, i < 3 ? PinAttempt::Kind::wrong : PinAttempt::Kind::rotated);
    EXPECT_EQ(attempt_pin(state, guard, "10.0.0.1", state.pin, t).kind, PinAttempt::Kind::refused) << "it waits";
    auto owner = attempt_pin(state, guard, "10.0.0.2", state.pin, t);
    EXPECT_EQ(owner.kind, PinAttempt::Kind::accepted);

    auto first = attempt_pin(state, guard, "10.0.0.3", wrong_for(), t);
    EXPECT_EQ(first.kind, PinAttempt::Kind::wrong);
    EXPECT_EQ(first.left, 4u);
    EXPECT_EQ(attempt_pin(state, guard, "10.0.0.4", wrong_for(), t).left, 3u) << "the PIN's count is shared";
}

} // namespace
} // namespace corvane
