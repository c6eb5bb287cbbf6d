// The approval question as a Windows message box.
#pragma once

#include "desktop/withdrawal.hpp"
#include "pairing/approval.hpp"

#include <chrono>

namespace corvane::win::approval {

/// How long after the box appears its buttons stay greyed and every key and click on it is
/// dropped: keys meant for another window must not answer a question nobody has read yet.
inline constexpr std::chrono::milliseconds input_guard{1000};

/// Shows the Yes/No question with No the default button: Approved only for Yes, Denied for No
/// and for a withdrawn question (closed, or never shown); NoAnswer when the input guard cannot
/// be set up. After the guard, Yes is a click or Alt+Y: no letter answers, and Return and space
/// answer nothing while Yes has the focus, so typing that runs on into the box never says Yes.
Decision ask_approval(const ApprovalQuestion& question, Withdrawal& withdrawal);

} // namespace corvane::win::approval
