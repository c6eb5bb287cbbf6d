// The console banner (placeholder until the banner module lands).
#pragma once

#include "pairing_snapshot.hpp"

namespace corvane {

void print_pairing_banner(const PairingSnapshot& snapshot);

} // namespace corvane
