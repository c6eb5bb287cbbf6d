/*
 * Draws and checks the pairing PIN, and works out how long attempts are refused after a lockout.
 */
#include "pairing/pairing.hpp"

#include "base/platform.hpp"

#include <algorithm>
#include <array>

namespace corvane {

std::string random_pin() {
    std::string pin;
    while (pin.size() < 4) {
        std::array<std::uint8_t, 1> byte{};
        platform::fill_random(byte);
        if (byte[0] >= 250) continue; // 250 is a multiple of 10: rejecting above it keeps digits uniform
        pin += static_cast<char>('0' + byte[0] % 10);
    }
    return pin;
}

PairingState PairingState::make() {
    PairingState state;
    state.rotate();
    return state;
}

void PairingState::rotate() {
    pin = random_pin();
    attempts_left = 5;
}

// From 5 attempts, four wrong ones return Wrong with 4, 3, 2 and 1 left; the fifth finds held at
// 1, rotates the PIN and returns LockedOut.
PinCheck PairingState::verify(const std::string& attempt) {
    if (attempt == pin) {
        rotate();
        replaced_after_lockout = false;
        return pin_check::Accepted{};
    }
    std::uint8_t held = attempts_left;
    if (attempts_left > 0) --attempts_left;
    if (held <= 1) {
        rotate();
        replaced_after_lockout = true;
        return pin_check::LockedOut{};
    }
    return pin_check::Wrong{attempts_left};
}

void LockoutCooldown::on_lockout(Clock::time_point now) {
    until_ = now + next_;
    // The pauses run 30, 60, 120 and so on to 1920 seconds; the next doubling, 3840, is cut to
    // 3600.
    next_ = std::min(next_ * 2, longest);
}

} // namespace corvane
