// How a child process of the Linux build ended, shared by the process runners.
#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <sys/types.h>

namespace corvane::platform {

/// Waits for the child and gives its exit status; a signal counts as 128 + its number, as shells report it.
Result<std::uint32_t> wait_for_exit(pid_t pid);

} // namespace corvane::platform
