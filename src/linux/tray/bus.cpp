#include "linux/tray/bus.hpp"

#include <cstring>

namespace corvane::tray::bus {

std::string describe(int result) { return std::strerror(result < 0 ? -result : result); }

} // namespace corvane::tray::bus
