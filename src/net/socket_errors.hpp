// Socket failures in words. The system's own text is not always there to be had: under Wine,
// and on Windows for some Winsock codes, it reads "Unknown error (10048)".
#pragma once

#include <boost/system/error_code.hpp>

#include <string>

namespace corvane {

/// What went wrong, in plain words, for the failures a listener or a client socket meets; the
/// system's text for any other.
std::string socket_error_text(const boost::system::error_code& ec);

} // namespace corvane
