// Questions and notices put to the user on a Linux desktop, through zenity. Each call waits until
// the person at the computer has answered; there is no time limit, as with the Windows boxes.
#pragma once

#include "desktop/withdrawal.hpp"
#include "desktop/zenity_dialog.hpp"
#include "pairing/approval.hpp"

#include <string>
#include <string_view>

namespace corvane::zenity {

/// Puts the approval question, No the default; NoAnswer when it cannot be shown. Only an
/// explicit Yes approves. Withdrawing it ends zenity, and the question is then Denied.
Decision ask_approval(const ApprovalQuestion& question, Withdrawal& withdrawal);

/// A Yes/No question whose Return and space answer `default_button`.
zenity_dialog::Answer ask_yes_no(std::string_view title, std::string_view text, zenity_dialog::Default default_button);

/// A Yes/No/Cancel question.
zenity_dialog::Answer ask_yes_no_cancel(std::string_view title, std::string_view text);

/// A notice with an OK button; waits until it is closed.
void show_notice(std::string_view title, std::string_view text);

} // namespace corvane::zenity
