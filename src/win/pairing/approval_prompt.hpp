// The approval question as a Windows message box.
#pragma once

#include <string>

namespace corvane::win::approval {

/// Shows the Yes/No question for two cleaned names; true only for Yes.
bool ask_yes_no(const std::string& phone, const std::string& computer);

} // namespace corvane::win::approval
