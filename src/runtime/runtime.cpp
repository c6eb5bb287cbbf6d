#include "runtime/runtime.hpp"

#include "base/thread_name.hpp"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>

namespace corvane {

namespace asio = boost::asio;

// hardware_concurrency() may give 0 when the count is unknown.
unsigned Runtime::default_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

Runtime::Runtime(unsigned threads) {
    threads = std::max(1u, threads);
    for (unsigned i = 0; i < threads; ++i) {
        // Each loop is run by one thread; others only post to it.
        loops_.push_back(std::make_unique<asio::io_context>(1));
        guards_.push_back(asio::make_work_guard(*loops_.back()));
        // Makes the loop's descriptors now (its epoll, timer and wake-up descriptors on Linux), not
        // when the first connection lands on it: what the server holds then stays as it started.
        asio::steady_timer readying(*loops_.back());
    }
}

Runtime::~Runtime() {
    // The guards keep run() from returning by itself, so joining before stop() would wait forever.
    for (auto& loop : loops_) loop->stop();
    for (auto& worker : workers_) worker.join();
    guards_.clear();
    loops_.clear();
}

asio::any_io_executor Runtime::executor() const { return loops_.front()->get_executor(); }

asio::any_io_executor Runtime::next_executor() {
    return loops_[next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()]->get_executor();
}

void Runtime::start() {
    for (auto& loop : loops_) workers_.emplace_back([loop = loop.get()] {
        platform::name_current_thread("event-loop");
        loop->run();
    });
}

} // namespace corvane
