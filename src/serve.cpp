/*
 * Warns if shell steps are allowed, then sleeps an hour at a time and never returns a Result.
 */
#include "serve.hpp"

#include "logging.hpp"

#include <chrono>
#include <thread>

namespace corvane {

Result<void> serve(const Args& args, Config) {
    if (args.allow_shell)
        log::warn(log::main_target, "shell steps in macros are ENABLED \u2014 any paired device can run commands");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace corvane
