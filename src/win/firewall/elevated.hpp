// netsh from the system folder, started elevated through the shell's "runas": Windows asks its
// administrator's question once per start, and the answer No is an error of its own.
#pragma once

#include "base/error.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace corvane::win::firewall {

/// How long an elevated netsh may take, its question included.
inline constexpr std::chrono::minutes elevated_wait{5};

/// Starts netsh elevated with the arguments and waits for it; its exit code. Declined gives the
/// error `firewall::declined_text`.
Result<std::uint32_t> run_netsh_elevated(const std::vector<std::string>& args);
/// Runs each step's netsh elevated in turn; the first that fails (or exits with other than 0)
/// ends them with "netsh exited with exit code: N", said as following the removal of blocking
/// rules when it was not the first.
Result<void> run_steps_elevated(const std::vector<std::vector<std::string>>& steps);

} // namespace corvane::win::firewall
