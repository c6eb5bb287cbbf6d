#include "startup/stopping.hpp"

#include "base/logging.hpp"

#include <cstdlib>
#include <iostream>
#include <thread>

namespace corvane {

Stopping::Stopping(SharedHandle shared, std::unique_ptr<Advertisement> advertisement)
    : shared_(std::move(shared)), advertisement_(std::move(advertisement)) {}

void Stopping::request() {
    std::call_once(started_, [this] { std::thread([this] { run(); }).detach(); });
}

void Stopping::request_and_wait() {
    request();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void Stopping::run() {
    log::info(log::main_target, "quitting");
    shared_->live.end_all();
    if (!shared_->live.wait_until_empty(close_wait_limit))
        log::warn(log::main_target, "some phones did not complete the closing handshake in time");
    advertisement_.reset(); // goodbyes on every interface
    if (before_exit_) before_exit_();
    log::info(log::main_target, "stopped");
    log::finish();
    std::cout.flush();
    // The event loops, the injector and the desktop's threads end with the process: nothing
    // they hold needs more than the system's own clean-up.
    std::_Exit(0);
}

} // namespace corvane
