// The asynchronous runtime: one event loop per worker thread, one worker per CPU. A connection
// stays on the loop it was placed on for its whole life, so the steps of one message (read,
// handle, answer, write) run one after another on one thread. A single loop shared by all the
// workers would wake a second worker for nearly every step and pass each message between them,
// which cost about twice the CPU at ten thousand messages a second.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace corvane {

class Runtime {
public:
    /// Loops and workers: one per CPU by default.
    static unsigned default_threads();

    explicit Runtime(unsigned threads = default_threads());
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    /// Stops the loops, joins the workers, then destroys what the loops still hold.
    ~Runtime();

    /// The first loop: the listener's and the pairing page's.
    boost::asio::any_io_executor executor() const;
    /// The loop for the next connection, in turn.
    boost::asio::any_io_executor next_executor();

    /// Starts the workers.
    void start();

private:
    using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
    std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
    std::vector<Guard> guards_;
    std::vector<std::thread> workers_;
    std::atomic<std::size_t> next_{0};
};

} // namespace corvane
