// The connections open now and the phones signed in on them, for ending a phone's connections
// from outside its session (forgetting it, quitting) and for the program's face: how many phones
// are connected, which ones, and when one has just come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace corvane {

/// A phone's arrival is announced at most this often.
inline constexpr std::chrono::seconds arrival_notice_interval{60};

/// Why a connection is ended from outside its session; the phone is told (the close frame's code
/// and reason), so that it can say so.
enum class Ending {
    forgotten, // its phone was forgotten: it must pair again
    quitting,  // the program ends
    unpaired,  // it did not pair in the time a stranger is given
};

class LivePhones {
public:
    using Id = std::uint64_t;
    using Clock = std::chrono::steady_clock;
    using End = std::function<void(Ending)>;

    /// Records a connection; `end` ends it (from any thread, without waiting: what it must stop
    /// at once it stops before returning). Once `end_all` has run, a new connection is ended at once.
    /// `shut_out` (when given) runs first, and only when the connection's phone is forgotten.
    Id open(End end, std::function<void()> shut_out = {});
    /// The connection speaks for `device_id` from now on, before its token or pairing is checked:
    /// forgetting that phone ends it, whether the check comes before the forgetting or after.
    void claim(Id id, const std::string& device_id);
    /// The connection's phone has authenticated as `device_id`. True when its arrival is to be
    /// announced: no other connection of that phone is signed in and none was announced in the
    /// last minute.
    bool sign_in(Id id, const std::string& device_id, Clock::time_point now = Clock::now());
    /// The phone was just announced otherwise (it has paired): no arrival notice for a minute.
    void announced(const std::string& device_id, Clock::time_point now = Clock::now());
    /// The connection has ended and let go of everything.
    void close(Id id);

    /// The device ids with at least one signed-in connection.
    std::set<std::string> connected() const;
    /// Ends every connection that speaks for the phone (signed in or not yet); gives how many.
    std::size_t end_device(const std::string& device_id);
    /// Ends every connection that speaks for any phone.
    void end_every_device();
    /// Ends every connection, and every later one at once.
    void end_all();
    /// Waits until no connection is left, at most `limit`; true when none is.
    bool wait_until_empty(std::chrono::milliseconds limit);

private:
    struct Entry {
        End end;
        std::function<void()> shut_out;
        std::string device_id; // empty until it claims a phone
        bool signed_in = false;
    };
    mutable std::mutex mutex_;
    std::condition_variable emptied_;
    std::map<Id, Entry> open_;
    /// Shuts out and ends the connections whose claimed phone `pick` names; gives how many.
    template <class Pick>
    std::size_t end_claimed(Pick pick);
    std::map<std::string, Clock::time_point> last_notice_;
    Id next_ = 1;
    bool closing_ = false;
};

} // namespace corvane
