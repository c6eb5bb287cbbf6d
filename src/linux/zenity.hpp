// Questions put to the user on a Linux desktop, through zenity.
#pragma once

#include "approval.hpp"

#include <string>

namespace corvane::zenity {

/// Puts the approval question for two cleaned names; NoAnswer when it cannot be shown. Only an
/// explicit Yes approves.
Decision ask_approval(const std::string& phone, const std::string& computer);

} // namespace corvane::zenity
