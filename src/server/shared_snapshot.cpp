/*
 * Fills a plain value under two short locks in turn, so the configuration fields agree with each
 * other while the PIN may be a moment newer.
 */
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
    });
    s.dry_run = shared.dry_run;
    return s;
}

} // namespace corvane
