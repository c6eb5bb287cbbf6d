// The power acts of a Linux session, carried out by logind and systemd's tools.
#pragma once

#include "error.hpp"

#include <string>

namespace corvane::session_power {

/// Carries out "lock", "sleep", "logoff", "restart" or "shutdown".
Result<void> carry_out(const std::string& act);

} // namespace corvane::session_power
