// Copies what the banner and the page show out of the server state.
#pragma once

#include "pairing/pairing_snapshot.hpp"
#include "server/shared.hpp"

namespace corvane {

/// Takes the configuration lock and then the pairing lock, never both at once.
PairingSnapshot snapshot(Shared& shared);

} // namespace corvane
