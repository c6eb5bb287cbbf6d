// The parts of the platform layer that read the same on every system.
#include "base/platform.hpp"

#include <fmt/format.h>

namespace corvane::platform {

std::string describe_exit_code(std::uint32_t code) {
    if (code & 0x80000000u) return fmt::format("exit code: {:#x}", code);
    return fmt::format("exit code: {}", code);
}

} // namespace corvane::platform
