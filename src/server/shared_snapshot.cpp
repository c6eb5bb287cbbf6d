#include "server/shared_snapshot.hpp"

namespace corvane {

PairingSnapshot snapshot(Shared& shared) {
    PairingSnapshot s;
    shared.config.with([&](const Config& c) {
        s.name = c.name;
        s.port = c.port;
        s.trusted = c.trusted.size();
    });
    s.pin = shared.pairing.with([](const PairingGuarded& p) { return p.state.pin; });
    s.dry_run = shared.dry_run;
    return s;
}

} // namespace corvane
