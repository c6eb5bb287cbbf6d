// The program's face on the desktop: the notification-area icon with its menu and notices, where
// the platform has one (Windows). `show_face` starts it on a thread of its own; the server tells
// it what changes through `FaceEvents`, and it acts on the server through the actions given.
#pragma once

#include "server/live_phones.hpp"
#include "server/shared.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane::tray {

struct FaceActions {
    SharedHandle shared;
    std::uint16_t port = 0;           // the WebSocket port; the pairing page is on the next one
    std::function<void()> quit;       // ends the program as a console interrupt does; returns at once
    std::function<void()> quit_and_wait; // the same, and waits for the end (the session's end)
    std::function<void()> resume_pin_pairing; // the person at the computer asks to pair a phone
};

class Face : public FaceEvents {
public:
    /// Takes the icon away; called once, just before the process ends.
    virtual void remove() {}
};

/// Starts the face of this platform (on Linux there is none yet: the events go nowhere).
std::shared_ptr<Face> show_face(FaceActions actions);

} // namespace corvane::tray
