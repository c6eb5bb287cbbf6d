// What the banner and the pairing page show, copied out of the live server state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

/// Copied under the configuration lock and the pairing lock, one after the other, so the
/// renderers work on plain values and hold no lock.
struct PairingSnapshot {
    std::string name;
    std::uint16_t port = 1978; // the WebSocket port
    std::string pin;
    std::size_t trusted = 0; // number of paired phones
    bool dry_run = false;
    bool pin_replaced_after_lockout = false; // wrong PINs used up the PIN before this one
    std::string unreachable_reason; // why phones cannot reach this computer (the firewall); empty when they can
    bool pin_pairing_paused = false;         // too many wrong PINs: no PIN is compared until resumed
    unsigned wrong_pins = 0;                 // since PIN pairing was last resumed
    std::string resume_key;                  // what the page's resume form must carry
};

} // namespace corvane
