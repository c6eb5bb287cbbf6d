// The pairing PIN: one server-wide 4-digit PIN and its wrong-attempt counter.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace corvane {

/// A new PIN: four independent, uniformly drawn decimal digits from the OS CSPRNG.
std::string random_pin();

namespace pin_check {
struct Accepted {};
struct Wrong {
    std::uint8_t attempts_left;
};
struct LockedOut {};
} // namespace pin_check
using PinCheck = std::variant<pin_check::Accepted, pin_check::Wrong, pin_check::LockedOut>;

struct PairingState {
    std::string pin;
    std::uint8_t attempts_left = 5;
    /// Whether the PIN shown now replaced one that too many wrong attempts used up (the pairing
    /// page says so, until a pairing replaces it).
    bool replaced_after_lockout = false;

    static PairingState make();
    /// A new PIN and a fresh counter.
    void rotate();
    /// Compares the attempt byte for byte; rotates on success and on the last wrong attempt.
    PinCheck verify(const std::string& attempt);
};

/// Refuses PIN attempts for a while after every lockout, so that a peer reconnecting in a loop
/// cannot walk through all 10,000 PINs: 30 s after the first lockout, doubling up to an hour.
class LockoutCooldown {
public:
    using Clock = std::chrono::steady_clock;

    /// Whether attempts are refused at `now`.
    bool active(Clock::time_point now) const { return now < until_; }
    /// Starts the next, longer cool-down.
    void on_lockout(Clock::time_point now);
    /// A successful pairing forgets earlier lockouts.
    void on_success() { next_ = first; until_ = {}; }

    static constexpr std::chrono::seconds first{30};
    static constexpr std::chrono::seconds longest{3600};

private:
    std::chrono::seconds next_ = first;
    Clock::time_point until_{};
};

} // namespace corvane
