// What the banner and the pairing page show, copied out of the server state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

struct PairingSnapshot {
    std::string name;
    std::uint16_t port = 0;
    std::string pin;
    std::size_t trusted = 0;
    bool dry_run = false;
};

} // namespace corvane
