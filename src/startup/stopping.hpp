// The end of serve mode when the user asks for it (Quit, a polite end from the system, a console
// interrupt): every connection ends with a close frame, the advertisement says goodbye, the log is
// written out, and the process ends with exit code 0.
#pragma once

#include "discovery/discovery.hpp"
#include "server/shared.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace corvane {

/// How long the phones are given to complete the closing handshake.
inline constexpr std::chrono::seconds close_wait_limit{3};

class Stopping {
public:
    Stopping(SharedHandle shared, std::unique_ptr<Advertisement> advertisement);
    Stopping(const Stopping&) = delete;
    Stopping& operator=(const Stopping&) = delete;

    /// Runs just before the process ends (the face removes its icon); set before serving starts.
    void before_exit(std::function<void()> last_step) { before_exit_ = std::move(last_step); }

    /// Starts the end on a thread of its own and returns; later calls do nothing.
    void request();
    /// Starts the end, if it has not started, and waits for the process to end.
    [[noreturn]] void request_and_wait();

private:
    [[noreturn]] void run();

    SharedHandle shared_;
    std::unique_ptr<Advertisement> advertisement_;
    std::function<void()> before_exit_;
    std::once_flag started_;
};

} // namespace corvane
