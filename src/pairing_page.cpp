/*
 * Hands the loopback URL built from the WebSocket port to the platform launcher; a failed launch
 * and a non-zero exit status give separate errors.
 */
#include "pairing_page.hpp"

#include "platform.hpp"

#include <fmt/format.h>

namespace corvane {

std::uint16_t page_port(std::uint16_t ws_port) {
    // 65535 + 1 would wrap to 0 in 16 bits, hence the step down.
    return ws_port == 65535 ? std::uint16_t{65534} : static_cast<std::uint16_t>(ws_port + 1);
}

std::string page_address(std::uint16_t ws_port) { return fmt::format("http://127.0.0.1:{}/", page_port(ws_port)); }

Result<void> open_in_browser(std::uint16_t ws_port) {
    auto status = platform::launch_browser(page_address(ws_port));
    if (!status) return std::move(status).error().context("opening the browser");
    if (*status != 0) return Error("opening the browser failed with " + platform::describe_exit_code(*status));
    return ok();
}

} // namespace corvane
