// The floor of a relayed message in plain threads and system calls, without this project's
// runtime or Asio: `loops` epoll loop threads (each connection on one of them) and one worker
// thread, as the connection server has its loops and its injector thread.
//  - answered (a click with its ack): the loop reads a message and hands it through a mutex and
//    condition variable to the worker; the worker takes it and wakes the message's loop through
//    that loop's eventfd; the loop writes the answer;
//  - passed (a motion frame): the loop hands the message to the worker and answers at once; the
//    worker only takes it.
// Linux only, like the benchmarks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::bench {

enum class BareFlow {
    answered, ///< the answer waits for the worker
    passed,   ///< the worker takes the item; the loop answers at once
};

class BareEcho {
public:
    BareEcho(unsigned loops, BareFlow flow);
    BareEcho(const BareEcho&) = delete;
    BareEcho& operator=(const BareEcho&) = delete;
    ~BareEcho();
    std::uint16_t port() const { return port_; }

private:
    struct Item {
        int fd;
        unsigned loop;
        std::string bytes;
    };
    struct Loop {
        int epoll = -1;
        int wake = -1; // eventfd: answers are ready, or the end
        std::mutex mutex;
        std::vector<Item> answers; // from the worker, to write
        std::thread thread;
    };

    void run_loop(unsigned index);
    void on_readable(Loop& loop, unsigned index, int fd);
    void write_answers(Loop& loop);
    void run_worker();
    void close_connection(Loop& loop, int fd);

    const BareFlow flow_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::vector<std::unique_ptr<Loop>> loops_;
    unsigned next_loop_ = 0;
    std::atomic<bool> stopping_{false}; // read by the loops once their eventfd says so

    std::mutex work_mutex_;
    std::condition_variable work_ready_;
    std::deque<Item> work_;
    bool worker_sleeping_ = false;
    bool worker_stopping_ = false;
    std::thread worker_;
};

} // namespace corvane::bench
