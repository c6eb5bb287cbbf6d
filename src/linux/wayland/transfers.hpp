// The pipes Wayland programs hand clipboard content through. Reading another program's content
// is bounded in bytes and time; what this program offers is written to each reader without
// blocking, a bounded number of readers at a time, each given up after a while.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace corvane::wayland {

using Clock = std::chrono::steady_clock;

/// The read end of a pipe another program writes content into, up to `max_bytes`.
class Incoming {
public:
    Incoming(int fd, std::size_t max_bytes) : fd_(fd), max_bytes_(max_bytes) {}
    ~Incoming();
    Incoming(const Incoming&) = delete;
    Incoming& operator=(const Incoming&) = delete;

    int fd() const { return fd_; }
    /// Reads what is there without blocking. True once the content is complete: the writer
    /// closed its end, or `max_bytes` were read (the rest is not wanted).
    bool take();
    /// False when reading failed for another reason than that nothing is there yet.
    bool good() const { return good_; }
    std::string& bytes() { return bytes_; }

private:
    int fd_;
    std::size_t max_bytes_;
    std::string bytes_;
    bool good_ = true;
};

/// The content this program offers, shared by every reader it is written to.
using Content = std::shared_ptr<const std::string>;

/// The pipes content is being written to.
class Outgoing {
public:
    /// At most this many readers are written to at once: another program may ask for the
    /// content again and again and read none of it.
    static constexpr std::size_t max_readers = 16;
    /// A reader that has not taken the whole content by then is given up.
    static constexpr std::chrono::seconds reader_time{10};

    Outgoing() = default;
    ~Outgoing();
    Outgoing(const Outgoing&) = delete;
    Outgoing& operator=(const Outgoing&) = delete;

    /// Starts writing `content` to `fd` (whose ownership it takes); closes it at once when there
    /// are too many readers already. False then.
    bool add(int fd, Content content, Clock::time_point now = Clock::now());
    /// What to wait for: one entry per pipe that is waiting to be written.
    void watch(std::vector<pollfd>& fds) const;
    /// Writes what each ready pipe takes; closes the finished, broken and expired ones.
    void service(Clock::time_point now = Clock::now());
    /// When the next reader expires, if any is waiting.
    std::optional<Clock::time_point> next_deadline() const;
    std::size_t size() const { return readers_.size(); }

private:
    struct Reader {
        int fd;
        Content content;
        std::size_t written = 0;
        Clock::time_point deadline;
    };
    std::vector<Reader> readers_;
};

} // namespace corvane::wayland
