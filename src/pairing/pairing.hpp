// The pairing PIN: one server-wide 4-digit PIN and its wrong-attempt counter.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace corvane {

/// A new PIN: four independent, uniformly drawn decimal digits from the OS CSPRNG.
std::string random_pin();
/// 128 random bits in hexadecimal: what the pairing page's resume form carries, so that no other
/// page (which cannot read this one) can resume PIN pairing.
std::string random_resume_key();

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

/// Who may try a PIN now. Wrong PINs are counted per source address: five from one address and
/// that address waits, 30 s the first time, twice as long each time after, up to an hour; so a
/// stranger's guesses cost the stranger, and a PIN from any other address is compared at once.
/// Addresses are cheap on a LAN, so a ceiling counts the wrong PINs from all addresses together:
/// once it is reached, PIN pairing pauses until the person at the computer resumes it.
class PinGuard {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr unsigned attempts_per_round = 5;
    static constexpr std::chrono::seconds first_wait{30};
    static constexpr std::chrono::seconds longest_wait{3600};
    /// Wrong PINs from all addresses together between two resumes.
    static constexpr unsigned ceiling = 30;
    /// Addresses remembered; beyond that the one heard from longest ago is dropped (the ceiling
    /// bounds what forgetting one can give away).
    static constexpr std::size_t remembered_addresses = 1024;
    /// A PIN tried while paused reminds the person at the computer at most this often.
    static constexpr std::chrono::seconds reminder_interval{60};

    enum class Turn { allowed, waiting, paused };
    /// Whether a PIN from `source` is compared at `now`.
    Turn turn(const std::string& source, Clock::time_point now) const;

    struct AfterWrong {
        unsigned left = 0;       // further wrong PINs this source may send before it waits
        bool paused_now = false; // this one reached the ceiling
    };
    AfterWrong on_wrong(const std::string& source, Clock::time_point now);
    /// A pairing from `source` forgets its earlier wrong PINs.
    void on_success(const std::string& source);
    /// The person at the computer resumes PIN pairing; gives whether it was paused.
    bool resume();
    bool paused() const { return paused_; }
    unsigned wrong_since_resume() const { return wrong_total_; }
    /// Whether a PIN refused while paused should remind the person at the computer now.
    bool remind(Clock::time_point now);
    /// How many addresses are remembered now.
    std::size_t remembered() const { return sources_.size(); }

private:
    struct Source {
        unsigned wrong = 0; // in this round
        Clock::time_point until{};
        std::chrono::seconds next_wait = first_wait;
        Clock::time_point last{};
    };
    void make_room(Clock::time_point now);

    std::map<std::string, Source> sources_;
    unsigned wrong_total_ = 0;
    bool paused_ = false;
    std::optional<Clock::time_point> last_reminder_;
};

/// What one PIN attempt from a source came to.
struct PinAttempt {
    enum class Kind {
        accepted,     ///< paired; the PIN has been replaced
        wrong,        ///< `left` more wrong PINs may follow before the PIN or the source's turn is used up
        source_waits, ///< wrong, and the source's round is used up: it waits
        rotated,      ///< wrong, and the PIN's five attempts are used up: a new PIN
        refused,      ///< not compared: the source waits, or PIN pairing is paused (`paused`)
    };
    Kind kind = Kind::refused;
    unsigned left = 0;
    bool paused = false;     // refused because PIN pairing is paused
    bool paused_now = false; // this wrong PIN reached the ceiling
};

/// Compares `pin` from `source` if the guard lets it, and counts it.
PinAttempt attempt_pin(PairingState& state, PinGuard& guard, const std::string& source, const std::string& pin,
                       PinGuard::Clock::time_point now);

} // namespace corvane
