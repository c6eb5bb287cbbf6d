// The copies of the installed program that run while it is installed again or removed: a
// running copy keeps the port, and Windows keeps its file from being replaced or deleted.
#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <vector>

namespace corvane::win::running_copies {

/// Ends every process that runs one of `programs`, this process aside: asks each to close (a
/// WM_CLOSE to its windows), ends those still running after half the wait, and waits for each.
/// An error names the processes still running after the wait; else gives how many were ended.
Result<std::size_t> end(const std::vector<std::filesystem::path>& programs);

} // namespace corvane::win::running_copies
