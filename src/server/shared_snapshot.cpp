#include "server/shared_snapshot.hpp"

namespace corvane {

PairingSnapshot snapshot(Shared& shared) {
    PairingSnapshot s;
    shared.config.with([&](const Config& c) {
        s.name = c.name;
        s.port = c.port;
        s.trusted = c.trusted.size();
    });
    shared.pairing.with([&](const PairingGuarded& p) {
        s.pin = p.state.pin;
        s.pin_replaced_after_lockout = p.state.replaced_after_lockout;
        s.pin_pairing_paused = p.guard.paused();
        s.wrong_pins = p.guard.wrong_since_resume();
    });
    s.dry_run = shared.dry_run;
    s.resume_key = shared.resume_key;
    return s;
}

} // namespace corvane
