// The backends that carry out input commands: the real injector or a counting dry run.
#pragma once

#include "base/error.hpp"
#include "input/command.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvane::input {

/// Carries out commands on the injector thread; owned by that thread alone.
class Backend {
public:
    virtual ~Backend() = default;
    /// Carries out one command.
    virtual Result<void> exec(const InputCmd& cmd) = 0;
    /// A summary of what was done, if the backend keeps one.
    virtual std::optional<std::string> counters() const = 0;
};

/// Counts commands and touches nothing.
class DryRun final : public Backend {
public:
    Result<void> exec(const InputCmd& cmd) override;
    std::optional<std::string> counters() const override;

    std::uint64_t moves = 0;
    std::uint64_t scrolls = 0;
    std::uint64_t clicks = 0;
    std::uint64_t keys = 0;
};

/// The dry-run backend when the flag is set, otherwise the desktop's real injector.
std::unique_ptr<Backend> make_backend(bool dry_run);

/// The real injector of the system this program was built for (defined per platform).
std::unique_ptr<Backend> make_system_backend();

} // namespace corvane::input
