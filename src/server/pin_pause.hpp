// Pausing PIN pairing once the wrong PINs from all addresses reach their ceiling, and resuming it
// at the computer (the icon's "Pair a phone...", the pairing page's button).
#pragma once

#include "server/shared.hpp"

namespace corvane {

/// The notice when a PIN is refused while paused (at most once a minute).
inline constexpr const char* pin_paused_reminder =
    "A phone tried a PIN, but PIN pairing is paused: choose Pair a phone... to resume it";

/// Says so where the person at the computer looks: the log, the icon's notice and the banner.
void pin_pairing_paused(Shared& shared);
/// Resumes PIN pairing: the count of wrong PINs starts again. Says so when it was paused.
void resume_pin_pairing(Shared& shared);

} // namespace corvane
