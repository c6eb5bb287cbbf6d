// The copies of the installed program that run while it is installed again or removed: a
// running copy keeps the port, so the copy that replaces it could never serve.
#pragma once

#include "base/error.hpp"

#include <filesystem>

namespace corvane::running_copies {

/// Ends every process of this user that runs `installed` (also from a file replaced since it
/// started), this process aside: asks each (SIGTERM), forces those still running after the
/// wait (SIGKILL) and waits again. An error names the processes still running; else gives how
/// many were ended.
Result<std::size_t> end(const std::filesystem::path& installed);

} // namespace corvane::running_copies
