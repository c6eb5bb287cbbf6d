// Plain TCP echo servers: what a message's round trip costs this machine with no code of ours.
#pragma once

#include "runtime/runtime.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace corvane::bench {

/// A thread that hands each job it is given back at once: the bare hand-offs of a request that
/// is carried out on a thread of its own (a mutex and condition-variable queue to that thread,
/// a post back to the connection's loop), with no work in between.
class Relay {
public:
    Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    ~Relay();

    /// Runs `job` on the relay thread; on the calling thread once the relay has stopped.
    void pass(std::function<void()> job);
    /// Runs what is queued, then ends the thread.
    void stop();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    bool sleeping_ = false;
    std::thread thread_;
};

enum class EchoKind {
    plain,   ///< read, write back
    relayed, ///< read, through the relay thread and back, write back
};

/// An echo laid out as the connection server is: `threads` loops of one thread each, every
/// connection on one loop.
class EchoServer {
public:
    EchoServer(unsigned threads, EchoKind kind);
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    ~EchoServer();
    std::uint16_t port() const { return port_; }

private:
    std::optional<Relay> relay_;
    std::uint16_t port_ = 0;
    Runtime runtime_; // destroyed first: its loops hold the connections
};

} // namespace corvane::bench
