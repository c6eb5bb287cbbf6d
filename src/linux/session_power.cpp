/*
 * Refuses every power act with an error, whatever its name.
 */
#include "linux/session_power.hpp"

namespace corvane::session_power {

Result<void> carry_out(const std::string&) { return Error("running power actions is not available on this platform"); }

} // namespace corvane::session_power
