// Serve mode: starts every subsystem in order and never returns while the server runs.
#pragma once

#include "base/error.hpp"
#include "pairing/config.hpp"
#include "startup/cli.hpp"

namespace corvane {

/// Gives an error only when start-up fails.
Result<void> serve(const Args& args, Config config);

} // namespace corvane
