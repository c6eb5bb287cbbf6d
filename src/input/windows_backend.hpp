// The real backend on Windows: every command becomes system input events.
#pragma once

#include "input/backend.hpp"

namespace corvane::input {

/// Maps commands onto win::input; all state lives in the operating system.
class WindowsInjector final : public Backend {
public:
    Result<void> exec(const InputCmd& cmd) override;
    std::optional<std::string> counters() const override { return std::nullopt; }
};

} // namespace corvane::input
