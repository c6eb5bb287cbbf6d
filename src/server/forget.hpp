// Forgetting paired phones while serving: the trusted list loses them (saved at once, as every
// change of the configuration is) and their open connections end at once.
#pragma once

#include "base/error.hpp"
#include "server/shared.hpp"

#include <string>

namespace corvane {

/// Forgets one phone. Its connections end even when saving fails; the error says so.
Result<void> forget_phone(Shared& shared, const std::string& device_id);
/// Forgets every phone, as --reset-trusted does at start-up.
Result<void> forget_all_phones(Shared& shared);

} // namespace corvane
