#include "startup/cannot_serve.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "net/listening.hpp"

namespace corvane {

Error cannot_serve(std::uint16_t port, Error bind_error, const boost::system::error_code& failure) {
    Error error = port_in_use(failure)
                      ? std::move(bind_error).context(port_in_use_text(port))
                      : std::move(bind_error).context("Corvane cannot serve phones");
    log::error(log::main_target, "cannot serve: " + error.to_string());
    auto shown = port_in_use(failure) ? error.message() : error.to_string();
    platform::show_failure(shown);
    return error;
}

} // namespace corvane
