// The program's face on the desktop: the notification-area icon with its menu and notices, where
// the platform has one (Windows; a session bus with a notification area on Linux). `show_face` starts it on a thread of its own; the server tells
// it what changes through `FaceEvents`, and it reads and acts on the server through the actions
// given (the server's side makes them: `face_actions`).
#pragma once

#include "base/error.hpp"
#include "firewall/watch.hpp"
#include "pairing/config.hpp"
#include "tray/face_events.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane::tray {

/// What the face reads of the server and does to it; each is called on the face's thread.
struct FaceActions {
    std::function<std::string()> computer_name;          // as configured, not yet cleaned
    std::function<std::vector<TrustedDevice>()> trusted; // in the order they were paired
    std::function<std::set<std::string>()> connected;    // the device ids signed in now
    std::function<Result<void>(const std::string& device_id)> forget; // one phone, as forget_phone does
    std::function<Result<void>()> forget_all;                         // as forget_all_phones does
    std::uint16_t port = 0;              // the WebSocket port; the pairing page is on the next one
    std::function<void()> quit;          // ends the program as a console interrupt does; returns at once
    std::function<void()> quit_and_wait; // the same, and waits for the end (the session's end)
    std::shared_ptr<firewall::FirewallWatch> firewall; // the verdict its menu offers to mend; may be null
    std::function<void()> resume_pin_pairing; // the person at the computer asks to pair a phone
};

class Face : public FaceEvents {
public:
    /// Takes the icon away; called once, just before the process ends.
    virtual void remove() {}
};

/// Starts the face of this platform; where it cannot be shown, the events go only to the log.
std::shared_ptr<Face> show_face(FaceActions actions);

} // namespace corvane::tray
