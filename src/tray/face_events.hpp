// What the server tells the program's face (the notification-area icon where there is one).
#pragma once

#include <string>

namespace corvane::tray {

/// Called from any thread; an implementation hands the work to its own thread and returns. This
/// one shows nothing: the server's face until the platform's is shown.
class FaceEvents {
public:
    virtual ~FaceEvents() = default;
    /// The set of connected phones changed.
    virtual void phones_changed() {}
    /// Something the person at the computer should see at once (already cleaned text).
    virtual void notice(const std::string& /*text*/) {}
};

} // namespace corvane::tray
