// Detecting an instance that already serves the port.
#pragma once

#include <cstdint>

namespace corvane {

/// Binds and at once closes a TCP listener on 0.0.0.0:port; false when binding fails for any reason.
bool port_is_free(std::uint16_t port);

} // namespace corvane
