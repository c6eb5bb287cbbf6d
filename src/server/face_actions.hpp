// What the program's face may read of the server and do to it, made from the server-wide state.
#pragma once

#include "server/shared.hpp"
#include "tray/face.hpp"

namespace corvane {

/// The computer's name, the trusted and connected phones, and forgetting them; the caller adds the
/// port and the ways to quit.
tray::FaceActions face_actions(const SharedHandle& shared);

} // namespace corvane
