// The connections that have not authenticated (yet): how many there may be, from one address and
// in all, and how long each may stay without pairing. A phone that presents a trusted token
// leaves their count at once, so strangers never take a place a paired phone needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace corvane {

struct StrangerLimits {
    std::size_t total = 64;      // unauthenticated connections in all
    std::size_t per_source = 8;  // from one address (`attempt_source`)
    std::chrono::milliseconds unpaired{std::chrono::minutes(5)};   // from acceptance to authentication
    std::chrono::milliseconds prompting{std::chrono::minutes(10)}; // the same while its approval prompt is open
    // A connection younger than this is never let go for a newer one: it may be a phone in the
    // middle of its upgrade and hello (which have time limits of their own, 10 s each).
    std::chrono::milliseconds grace{std::chrono::seconds(10)};
};

class Strangers {
public:
    using Id = std::uint64_t;
    using Clock = std::chrono::steady_clock;

    /// Counts a connection just accepted from `source`. When its source, or all sources together,
    /// are at their bound, the one idle longest among those past their grace (of its source
    /// first) is let go: its `let_go` runs (from this thread, without waiting). The new connection
    /// is always admitted, so a phone that presents its token is always let in; beyond the
    /// bounds only connections still in their first seconds are counted.
    Id admit(const std::string& source, std::function<void()> let_go, Clock::time_point now = Clock::now());
    /// A message came from it: it is not idle.
    void heard(Id id, Clock::time_point now = Clock::now());
    /// Its approval prompt opened or closed; one with a prompt open is let go last.
    void prompting(Id id, bool open);
    bool is_prompting(Id id) const;
    /// Whether it is still counted (not authenticated, not let go, not closed).
    bool counts(Id id) const;
    /// It has authenticated: no longer counted.
    void authenticated(Id id) { closed(id); }
    void closed(Id id);
    std::size_t count() const;

    /// Set before serving starts (tests use shorter ones).
    StrangerLimits limits;

private:
    struct Entry {
        std::string source;
        std::function<void()> let_go;
        Clock::time_point accepted;
        Clock::time_point last_heard;
        bool prompting = false;
    };
    // The idlest of the entries `pick` selects: without a prompt first, then heard from longest ago.
    template <class Pick>
    std::map<Id, Entry>::iterator idlest(Pick pick);

    mutable std::mutex mutex_;
    std::map<Id, Entry> entries_;
    std::map<std::string, std::size_t> per_source_;
    Id next_ = 1;
};

} // namespace corvane
