// A start that cannot take the phones' port: said in words where the person at the computer
// looks, whether or not a console shows the error report.
#pragma once

#include "base/error.hpp"

#include <boost/system/error_code.hpp>

#include <cstdint>

namespace corvane {

/// The error that ends such a start: "Port N is used by another program..." when another
/// program holds it, else the bind failure itself. Logs it and shows it (a message on Windows).
Error cannot_serve(std::uint16_t port, Error bind_error, const boost::system::error_code& failure);

} // namespace corvane
