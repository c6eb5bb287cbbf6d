// The power acts of a Linux session, carried out by logind and systemd's tools.
#pragma once

#include "base/error.hpp"
#include "desktop/actions.hpp"

#include <string>

namespace corvane::session_power {

/// The tool and arguments of "lock", "sleep", "logoff", "restart" or "shutdown"; logging off
/// ends the session with the id given (from XDG_SESSION_ID), and fails without one.
Result<actions::ToolCommand> command(const std::string& act, const std::string& session_id);

/// Runs the act's tool (looked up on PATH) to its exit; fails with "{tool} exited with exit
/// code: N" unless it exits with 0.
Result<void> carry_out(const std::string& act);

} // namespace corvane::session_power
