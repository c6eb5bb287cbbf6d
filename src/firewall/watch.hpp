// Keeps the verdict current while the program serves: reads the firewall at start, again when the
// pairing address changes, every `recheck_interval` while no phone has ever connected, and when
// asked (after the menu's action); says each change of verdict once, in a notice.
#pragma once

#include "firewall/verdict.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::firewall {

/// How often the firewall is read again while no phone has ever connected.
inline constexpr std::chrono::minutes recheck_interval{2};
/// How often the watch's thread looks at the pairing address (and whether a phone connected).
inline constexpr std::chrono::seconds look_interval{10};

struct WatchHooks {
    std::function<std::string()> pairing_address; // the address the banner and the page show
    std::function<bool()> phone_connected;        // whether a phone is connected now
    std::function<void(const std::string&)> notice;
};

class FirewallWatch {
public:
    using Clock = std::chrono::steady_clock;

    FirewallWatch(std::unique_ptr<FirewallProbe> probe, std::string program, std::uint16_t port, WatchHooks hooks);

    /// One look at `now`: reads again when due (the first look, a new pairing address, the
    /// interval passed while no phone has ever connected, or `force`), and gives a notice when
    /// the verdict changed. Gives the assessment in force.
    Assessment look(Clock::time_point now, bool force = false);
    /// Reads again at once without a notice of its own (the caller says the outcome); later
    /// looks treat what it found as said.
    Assessment reread(Clock::time_point now);
    /// The assessment of the last read (unknown before the first).
    Assessment current() const;
    /// The program the rules are judged for.
    const std::string& program() const { return program_; }

    /// Looks every `look_interval` on a thread of its own, for the rest of the process.
    static void start(const std::shared_ptr<FirewallWatch>& watch);

private:
    void say_change(const Assessment& now);

    std::unique_ptr<FirewallProbe> probe_;
    const std::string program_;
    const std::uint16_t port_;
    WatchHooks hooks_;

    std::mutex reading_;       // held through a look or a read: they never overlap
    mutable std::mutex mutex_; // the state below, never held through a read
    Assessment current_;
    std::optional<Clock::time_point> last_read_;
    std::string last_address_;
    bool phone_seen_ = false;
    std::optional<Assessment> said_; // the assessment the last notice was about
};

} // namespace corvane::firewall
