// The macro runner: carries out a phone's list of steps one after another on a task of its own,
// tells the phone each step's progress, and ends with one ack or nack. A run owns what it needs
// and outlives its phone: once started, nothing stops it.
#pragma once

#include "base/error.hpp"
#include "desktop/desktop.hpp"
#include "input/queue.hpp"
#include "protocol/protocol.hpp"
#include "runtime/blocking.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::macros {

/// A delay step waits at most this long.
inline constexpr std::chrono::milliseconds max_delay{60'000};
/// How long a keyboard step waits for the injector, from the moment its request was queued.
inline constexpr std::chrono::milliseconds injector_reply_limit{5'000};
/// How much of a failed shell command's error output the phone is shown, in characters.
inline constexpr std::size_t shell_error_chars = 200;

/// Where a run's progress and final answer go, in order: waits for room, never fails (once its
/// phone has gone, the answers are dropped there).
using AnswerSink = std::function<boost::asio::awaitable<void>(ServerMsg)>;

/// Everything a run needs; the run owns its copy.
struct MacroContext {
    input::InjectorSender injector;
    AnswerSink answers;
    bool allow_shell = false;
    bool dry_run = false;
    std::shared_ptr<Desktop> desktop;
    std::shared_ptr<BlockingPool> pool;      // where media steps run
    std::shared_ptr<BlockingPool> long_pool; // where URL, application and shell steps run: they may take long
    std::chrono::milliseconds reply_limit = injector_reply_limit;
    std::function<bool()> revoked; // whether its phone was forgotten: no further step is carried out
};

/// Carries out the steps and reports to `ctx.answers`; never fails.
boost::asio::awaitable<void> run(std::string name, std::vector<MacroStep> steps, MacroContext ctx, std::uint64_t id);

/// Carries out one step.
boost::asio::awaitable<Result<void>> exec_step(const MacroStep& step, MacroContext& ctx);

/// One request to the injector thread, answered within `ctx.reply_limit`.
boost::asio::awaitable<Result<void>> inject(MacroContext& ctx, input::InputCmd cmd);

/// The memory a run of these steps holds while it runs, in bytes.
std::size_t held_bytes(const std::string& name, const std::vector<MacroStep>& steps);

/// How long a delay step of `ms` milliseconds waits.
std::chrono::milliseconds capped_delay(std::uint64_t ms);

/// Whether a URL step's value is taken as a URL (it holds "://").
bool is_url(std::string_view value);

/// The error of a shell command that ended with `code`: "exit {code}: " and the start of its
/// error output, trimmed, with ill-formed UTF-8 replaced.
Error shell_failure(std::int32_t code, std::string_view error_output);

/// The nack's code and text for step `index` (0-based) failing with `error`.
ServerMsg step_nack(std::uint64_t id, std::size_t index, const MacroStep& step, const Error& error);

} // namespace corvane::macros
