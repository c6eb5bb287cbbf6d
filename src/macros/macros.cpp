#include "macros/macros.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "desktop/actions.hpp"
#include "protocol/server_messages.hpp"
#include "runtime/blocking.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <functional>

namespace corvane::macros {

namespace asio = boost::asio;

namespace {

ServerMsg progress(std::uint64_t id, std::size_t step, std::size_t total, const char* state) {
    return server_msg::MacroProgress{id, step, total, state};
}

// Runs a blocking function on the pool and waits for it; an abnormal end is an error too.
asio::awaitable<Result<void>> blocking(BlockingPool& pool, std::function<Result<void>()> job) {
    auto outcome = co_await on_blocking_pool(pool, std::move(job));
    // An empty value means the job ended without giving a Result; its failure text becomes an
    // ordinary error, so run can report it like any failed step.
    if (!outcome.value) co_return Error("task panicked: " + outcome.failure);
    co_return std::move(*outcome.value);
}

// Runs a job that may take as long as the program it starts, away from the quick work.
asio::awaitable<Result<void>> long_job(MacroContext& ctx, std::function<Result<void>()> job) {
    // Each co_await below stands in a statement of its own: GCC 12 destroys twice the temporaries
    // (here the function made from a lambda) of a full-expression that holds one.
    auto done = co_await blocking(*ctx.long_pool, std::move(job));
    co_return done;
}

Result<void> media(Desktop& desktop, const std::string& act, std::optional<std::int64_t> value) {
    if (act == "mute") return desktop.mute_toggle();
    // Volume acts are picked out first because only step_volume takes the step's optional value;
    // desktop.media gets the act alone.
    if (actions::is_volume_act(act)) {
        auto level = desktop.step_volume(act, value);
        if (!level) return level.error();
        return ok(); // a macro step reports no level
    }
    return desktop.media(act);
}

// An error from run_shell itself is passed on unchanged. A command that ran counts as done only
// with exit code 0; any other code becomes an error holding the start of its error output.
Result<void> shell(const std::string& command) {
    auto exit = platform::run_shell(command);
    if (!exit) return exit.error();
    if (exit->code == 0) return ok();
    return shell_failure(exit->code, exit->error_output);
}

// Keyboard steps do not look at ctx.dry_run: the command is sent to the injector either way.
asio::awaitable<Result<void>> exec(const macro_step::Shortcut& step, MacroContext& ctx) {
    input::InputCmd cmd = input::Combo{step.mods, step.key};
    auto done = co_await inject(ctx, std::move(cmd));
    co_return done;
}
asio::awaitable<Result<void>> exec(const macro_step::Text& step, MacroContext& ctx) {
    input::InputCmd cmd = input::Text{step.text};
    auto done = co_await inject(ctx, std::move(cmd));
    co_return done;
}
asio::awaitable<Result<void>> exec(const macro_step::Delay& step, MacroContext&) {
    asio::steady_timer timer(co_await asio::this_coro::executor, capped_delay(step.ms));
    // as_tuple makes an interrupted wait return its error code instead of throwing. The code is
    // ignored, so a delay step succeeds either way.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return ok();
}
asio::awaitable<Result<void>> exec(const macro_step::Url& step, MacroContext& ctx) {
    // Checked before the dry-run branch, so a dry run also fails on a value without "://".
    if (!is_url(step.url)) co_return Error("not a URL: " + quote_text(step.url));
    if (ctx.dry_run) {
        log::info(log::macros, "dry-run: macro url step suppressed", {{"url", step.url}});
        co_return ok();
    }
    // The job holds its own copy of the URL, because it runs on another thread and must not depend
    // on the step.
    std::function<Result<void>()> job = [url = step.url] { return platform::open_with_default_handler(url); };
    auto done = co_await long_job(ctx, std::move(job));
    co_return done;
}
asio::awaitable<Result<void>> exec(const macro_step::App& step, MacroContext& ctx) {
    if (ctx.dry_run) {
        log::info(log::macros, "dry-run: macro app step suppressed", {{"app", step.app}});
        co_return ok();
    }
    std::function<Result<void>()> job = [app = step.app] { return platform::open_application(app); };
    auto done = co_await long_job(ctx, std::move(job));
    co_return done;
}
asio::awaitable<Result<void>> exec(const macro_step::Media& step, MacroContext& ctx) {
    if (ctx.dry_run) {
        log::info(log::macros, "dry-run: macro media step suppressed", {{"act", step.act}});
        co_return ok();
    }
    // Copying the shared pointer keeps the Desktop alive for as long as the job exists.
    std::function<Result<void>()> job = [desktop = ctx.desktop, act = step.act, value = step.value] {
        return media(*desktop, act, value);
    };
    auto done = co_await blocking(*ctx.pool, std::move(job));
    co_return done;
}
asio::awaitable<Result<void>> exec(const macro_step::Shell& step, MacroContext& ctx) {
    // The permission comes before the dry-run branch, so a dry run gives the same refusal as a
    // real run.
    if (!ctx.allow_shell) co_return Error("shell steps are disabled on this server (start it with --allow-shell)");
    if (ctx.dry_run) {
        log::info(log::macros, "dry-run: macro shell step suppressed", {{"cmd", step.cmd}});
        co_return ok();
    }
    std::function<Result<void>()> job = [command = step.cmd] { return shell(command); };
    auto done = co_await long_job(ctx, std::move(job));
    co_return done;
}

} // namespace

// An estimate: it adds string lengths, not capacities, to the sizes of the objects. A shortcut
// with key "c" and the one modifier "ctrl" adds 1 + sizeof(std::string) + 4 bytes to its
// sizeof(MacroStep).
std::size_t held_bytes(const std::string& name, const std::vector<MacroStep>& steps) {
    std::size_t bytes = sizeof(MacroRun) + name.size() + steps.size() * sizeof(MacroStep);
    for (const auto& step : steps) {
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                // A delay matches no branch and adds nothing, as its number lies inside the step
                // itself.
                if constexpr (std::is_same_v<S, macro_step::Shortcut>) {
                    bytes += s.key.size() + s.mods.size() * sizeof(std::string);
                    for (const auto& mod : s.mods) bytes += mod.size();
                } else if constexpr (std::is_same_v<S, macro_step::Text>) bytes += s.text.size();
                else if constexpr (std::is_same_v<S, macro_step::Url>) bytes += s.url.size();
                else if constexpr (std::is_same_v<S, macro_step::App>) bytes += s.app.size();
                else if constexpr (std::is_same_v<S, macro_step::Media>) bytes += s.act.size();
                else if constexpr (std::is_same_v<S, macro_step::Shell>) bytes += s.cmd.size();
            },
            step);
    }
    return bytes;
}

std::chrono::milliseconds capped_delay(std::uint64_t ms) {
    // The comparison is made on unsigned values before the conversion, so a huge ms cannot turn
    // negative: 1'500 stays 1'500, while 90'000 and the largest 64-bit value both give 60'000.
    return std::chrono::milliseconds(std::min<std::uint64_t>(ms, static_cast<std::uint64_t>(max_delay.count())));
}

bool is_url(std::string_view value) { return value.find("://") != std::string_view::npos; }

Error shell_failure(std::int32_t code, std::string_view error_output) {
    // Decoding first makes the limit count characters, so the cut cannot fall inside a multi-byte
    // sequence.
    std::u32string text = utf8_scalars(error_output);
    auto is_space = [](char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 ||
                                            c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
                                            c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000; };
    auto first = std::find_if_not(text.begin(), text.end(), is_space);
    // The backward search stops at first, so output that is all white space leaves last equal to
    // first and kept empty. With code 2, "  no such file\n" gives "exit 2: no such file".
    auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), is_space).base();
    std::string kept;
    std::size_t count = 0;
    for (auto it = first; it != last && count < shell_error_chars; ++it, ++count) append_utf8(kept, *it);
    return Error("exit " + std::to_string(code) + ": " + kept);
}

ServerMsg step_nack(std::uint64_t id, std::size_t index, const MacroStep& step, const Error& error) {
    auto kind = std::string(step_kind_name(step));
    // The text counts steps from 1, while the progress messages carry the 0-based index: index 2
    // is reported here as "step 3".
    return reply::nack(id, "macro_step_" + kind,
                       "step " + std::to_string(index + 1) + " (" + kind + "): " + error.to_string());
}

asio::awaitable<Result<void>> inject(MacroContext& ctx, input::InputCmd cmd) {
    // Each request carries the sender of a channel made just for it, so an answer cannot be taken
    // for another step's.
    auto reply_channel = input::ReplyChannel::make();
    input::InputRequest request(std::move(reply_channel.sender), std::move(cmd));
    auto sent = co_await ctx.injector.send(std::move(request));
    if (!sent) co_return Error("injector unavailable");
    // The limit starts once the request is queued; time spent waiting in send does not count. A
    // timeout ends only this wait and does not withdraw the request, so the command may still be
    // carried out afterwards.
    auto outcome = co_await std::move(reply_channel.receiver).wait_for(ctx.reply_limit);
    switch (outcome.status) {
    case input::ReplyStatus::answered:
        co_return std::move(outcome.result);
    case input::ReplyStatus::timed_out:
        co_return Error("injector timed out");
    default:
        co_return Error("injector dropped the request");
    }
}

asio::awaitable<Result<void>> exec_step(const MacroStep& step, MacroContext& ctx) {
    // The exec coroutine keeps references to the step and to ctx, so both must outlive it; run
    // holds them in its own frame.
    auto task = std::visit([&](const auto& s) { return exec(s, ctx); }, step);
    auto done = co_await std::move(task);
    co_return done;
}

asio::awaitable<void> run(std::string name, std::vector<MacroStep> steps, MacroContext ctx, std::uint64_t id) {
    log::info(log::macros, "running macro", {{"macro_name", name}, {"steps", steps.size()}});
    auto& out = ctx.answers;
    const std::size_t total = steps.size();
    for (std::size_t i = 0; i < total; ++i) {
        if (ctx.revoked && ctx.revoked()) { // its phone was forgotten: no further step is carried out
            log::info(log::macros, "macro stopped: its phone was forgotten", {{"macro_name", name}, {"step", i}});
            co_return;
        }
        co_await out(progress(id, i, total, "running"));
        auto done = co_await exec_step(steps[i], ctx);
        if (!done) {
            auto kind = std::string(step_kind_name(steps[i]));
            log::warn(log::macros, "macro step failed: " + done.error().to_string(),
                      {{"macro_name", name}, {"step", i}, {"kind", kind}});
            co_await out(progress(id, i, total, "failed"));
            co_await out(step_nack(id, i, steps[i], done.error()));
            co_return;
        }
        co_await out(progress(id, i, total, "done"));
    }
    co_await out(reply::ack(id));
}

} // namespace corvane::macros
