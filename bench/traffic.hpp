// Paced client traffic for the server benchmarks: when each client sends its k-th message, and
// the record of when it really did.
#pragma once

#include <chrono>
#include <ctime>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::bench {

using Clock = std::chrono::steady_clock;

/// CPU time of the whole process and of the calling thread, in seconds.
inline double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// The CPU that everything but the calling thread (the clients) used over a stretch of time, in
/// cores: the server's share of the machine while the clients run on the calling thread.
class ServerCpu {
public:
    ServerCpu() : process_(cpu_seconds(CLOCK_PROCESS_CPUTIME_ID)), thread_(cpu_seconds(CLOCK_THREAD_CPUTIME_ID)),
                  wall_(Clock::now()) {}
    double cores() const {
        double others = (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_) - (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_);
        return others / std::chrono::duration<double>(Clock::now() - wall_).count();
    }
    /// CPU seconds used by every thread but the calling (client) one.
    double seconds() const {
        return (cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_) - (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_);
    }
    double client_cores() const {
        return (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread_) / std::chrono::duration<double>(Clock::now() - wall_).count();
    }

private:
    double process_, thread_;
    Clock::time_point wall_;
};

inline std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

/// `clients` clients each send `per_client` messages, one every `period`; the clients are
/// spread evenly over one period so they do not all send at the same instant.
struct Schedule {
    std::size_t clients = 0;
    std::size_t per_client = 0;
    Clock::duration period{};
    Clock::time_point start{};

    std::size_t total() const { return clients * per_client; }
    /// The sequence number of client `client`'s k-th message.
    std::uint32_t sequence(std::size_t client, std::size_t k) const {
        return static_cast<std::uint32_t>(client * per_client + k);
    }
    Clock::time_point due(std::size_t client, std::size_t k) const {
        return start + period * static_cast<std::int64_t>(k) +
               period * static_cast<std::int64_t>(client) / static_cast<std::int64_t>(clients);
    }
    /// The first messages of each client warm the path up and are not counted.
    bool counted(std::uint32_t sequence) const { return sequence % per_client >= per_client / 10; }
    Clock::duration length() const { return period * static_cast<std::int64_t>(per_client); }
};

/// Per sequence number: when it was due and when it was sent (nanoseconds of `Clock`; 0: not yet).
struct SendLog {
    explicit SendLog(std::size_t count) : due_ns(count, 0), sent_ns(count, 0) {}
    std::vector<std::int64_t> due_ns;
    std::vector<std::int64_t> sent_ns;
};

/// How late the counted messages were sent against their schedule (client-side jitter).
inline std::vector<std::int64_t> send_lags(const Schedule& schedule, const SendLog& log) {
    std::vector<std::int64_t> lags;
    for (std::uint32_t seq = 0; seq < log.sent_ns.size(); ++seq)
        if (schedule.counted(seq) && log.sent_ns[seq] != 0) lags.push_back(log.sent_ns[seq] - log.due_ns[seq]);
    return lags;
}

} // namespace corvane::bench
