/*
 * Counts input commands in the dry run, or picks the backend that injects them. Each command is
 * dispatched by its type to one of four counters, whose sum then decides whether a progress line
 * is due.
 */
#include "input/backend.hpp"

#include "base/logging.hpp"

#include <fmt/format.h>

namespace corvane::input {
namespace {

// How often the dry run reports its counters.
constexpr std::uint64_t report_every = 100;

// Which counter each command adds to.
struct Tally {
    DryRun& run;
    void operator()(const MoveRel&) const { ++run.moves; }
    void operator()(const MoveAbs&) const { ++run.moves; }
    void operator()(const Scroll&) const { ++run.scrolls; }
    void operator()(const Click&) const { ++run.clicks; }
    void operator()(const Button&) const { ++run.clicks; }
    void operator()(const Text&) const { ++run.keys; }
    void operator()(const Combo&) const { ++run.keys; }
};

} // namespace

Result<void> DryRun::exec(const InputCmd& cmd) {
    std::visit(Tally{*this}, cmd);
    // A command raises the sum by exactly one, so a line appears at the 100th, the 200th and so
    // on. A Click counts once, but a press and a release sent as two Buttons count twice.
    if ((moves + scrolls + clicks + keys) % report_every == 0)
        log::info(log::input, "dry-run", {{"counters", *counters()}});
    return ok();
}

std::optional<std::string> DryRun::counters() const {
    return fmt::format("moves={} scrolls={} clicks={} keys={}", moves, scrolls, clicks, keys);
}

std::unique_ptr<Backend> make_backend(bool dry_run) {
    if (dry_run) return std::make_unique<DryRun>();
    return make_system_backend();
}

} // namespace corvane::input
