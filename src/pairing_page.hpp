// The pairing page: a small HTML page on 127.0.0.1 that shows the QR code and the PIN.
#pragma once

#include "error.hpp"

#include <cstdint>
#include <string>

namespace corvane {

/// The page listens on the port after the WebSocket port (the one below for 65535).
std::uint16_t page_port(std::uint16_t ws_port);
/// "http://127.0.0.1:{page port}/".
std::string page_address(std::uint16_t ws_port);

/// Opens the pairing page of the server on `ws_port` in the default browser.
Result<void> open_in_browser(std::uint16_t ws_port);

} // namespace corvane
