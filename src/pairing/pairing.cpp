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

std::string random_resume_key() {
    std::array<std::uint8_t, 16> bytes{};
    platform::fill_random(bytes);
    std::string key;
    for (auto b : bytes) {
        key += "0123456789abcdef"[b >> 4];
        key += "0123456789abcdef"[b & 15];
    }
    return key;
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

PinGuard::Turn PinGuard::turn(const std::string& source, Clock::time_point now) const {
    if (paused_) return Turn::paused;
    auto found = sources_.find(source);
    if (found != sources_.end() && now < found->second.until) return Turn::waiting;
    return Turn::allowed;
}

PinGuard::AfterWrong PinGuard::on_wrong(const std::string& source, Clock::time_point now) {
    if (!sources_.contains(source)) make_room(now);
    auto& s = sources_[source];
    s.last = now;
    AfterWrong after;
    if (++s.wrong >= attempts_per_round) {
        s.wrong = 0;
        s.until = now + s.next_wait;
        s.next_wait = std::min(s.next_wait * 2, longest_wait);
    }
    after.left = s.wrong == 0 ? 0 : attempts_per_round - s.wrong;
    if (++wrong_total_ >= ceiling && !paused_) {
        paused_ = true;
        after.paused_now = true;
    }
    return after;
}

void PinGuard::on_success(const std::string& source) { sources_.erase(source); }

bool PinGuard::resume() {
    bool was = paused_;
    paused_ = false;
    wrong_total_ = 0;
    last_reminder_.reset();
    return was;
}

bool PinGuard::remind(Clock::time_point now) {
    if (last_reminder_ && now - *last_reminder_ < reminder_interval) return false;
    last_reminder_ = now;
    return true;
}

void PinGuard::make_room(Clock::time_point now) {
    if (sources_.size() < remembered_addresses) return;
    // First a source that no longer waits, heard from longest ago; else the one heard from
    // longest ago.
    auto oldest = sources_.end();
    for (auto pass : {true, false}) {
        for (auto it = sources_.begin(); it != sources_.end(); ++it)
            if ((!pass || it->second.until <= now) && (oldest == sources_.end() || it->second.last < oldest->second.last))
                oldest = it;
        if (oldest != sources_.end()) break;
    }
    sources_.erase(oldest);
}

PinAttempt attempt_pin(PairingState& state, PinGuard& guard, const std::string& source, const std::string& pin,
                       PinGuard::Clock::time_point now) {
    PinAttempt attempt;
    if (auto turn = guard.turn(source, now); turn != PinGuard::Turn::allowed) {
        attempt.paused = turn == PinGuard::Turn::paused;
        return attempt;
    }
    auto result = state.verify(pin);
    if (std::holds_alternative<pin_check::Accepted>(result)) {
        guard.on_success(source);
        attempt.kind = PinAttempt::Kind::accepted;
        return attempt;
    }
    auto after = guard.on_wrong(source, now);
    attempt.paused_now = after.paused_now;
    if (std::holds_alternative<pin_check::LockedOut>(result)) {
        attempt.kind = PinAttempt::Kind::rotated;
    } else if (after.left == 0) {
        attempt.kind = PinAttempt::Kind::source_waits;
    } else {
        attempt.kind = PinAttempt::Kind::wrong;
        attempt.left = std::min<unsigned>(after.left, std::get<pin_check::Wrong>(result).attempts_left);
    }
    return attempt;
}

} // namespace corvane
