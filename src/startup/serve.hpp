// Serve mode: starts every subsystem in order and never returns while the server runs.
#pragma once

#include "startup/cli.hpp"
#include "pairing/config.hpp"
#include "base/error.hpp"

namespace corvane {

/// Gives an error only when start-up fails.
Result<void> serve(const Args& args, Config config);

} // namespace corvane
