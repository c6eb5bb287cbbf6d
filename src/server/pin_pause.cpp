#include "server/pin_pause.hpp"

#include "base/logging.hpp"
#include "pairing/banner.hpp"
#include "server/shared_snapshot.hpp"

#include <fmt/format.h>

namespace corvane {

void pin_pairing_paused(Shared& shared) {
    log::warn(log::server, "PIN pairing paused after too many wrong PINs; resume it on the pairing page",
              {{"wrong_pins", PinGuard::ceiling}});
    shared.face->notice(fmt::format("{} wrong PINs were entered: PIN pairing is paused. Choose Pair a phone... to resume it",
                                    PinGuard::ceiling));
    print_pairing_banner(snapshot(shared));
}

void resume_pin_pairing(Shared& shared) {
    bool was_paused = shared.pairing.with([](PairingGuarded& p) { return p.guard.resume(); });
    if (!was_paused) return;
    log::info(log::server, "PIN pairing resumed at the computer");
    print_pairing_banner(snapshot(shared));
}

} // namespace corvane
