// Asking what answers on the pairing page's port: another start of this program must know
// whether the port it wants is held by a running copy of itself, and of which version.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// The version named by the page's generator tag ("corvane-server 0.1.0" gives "0.1.0").
std::optional<std::string> page_generator_version(std::string_view page);

/// Asks for the pairing page of a server on `ws_port` (127.0.0.1, the port after it) and gives
/// the version of the Corvane that answers; nothing when nothing answers within `limit`, or
/// something that is not Corvane.
std::optional<std::string> running_version(std::uint16_t ws_port,
                                           std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

} // namespace corvane
