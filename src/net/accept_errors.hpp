// Which accept failures a listener should wait out rather than die of.
#pragma once

#include <boost/system/error_code.hpp>

#include <chrono>

namespace corvane {

/// True for failures that pass by themselves: no descriptors or buffers left for the moment
/// (EMFILE, ENFILE, ENOBUFS, ENOMEM and their Windows forms), or a peer that gave up before
/// its connection was taken (ECONNABORTED, ECONNRESET). Anything else means the listening
/// socket itself is unusable.
bool accept_error_is_transient(const boost::system::error_code& ec);

/// How long a listener waits before accepting again after a transient failure: long enough
/// not to spin while descriptors are short, short enough that a phone barely notices.
inline constexpr std::chrono::milliseconds accept_retry_pause{250};

} // namespace corvane
