// Connections to the X display the desktop runs on. Every part of the Linux desktop (input,
// media keys, windows, clipboard) opens a connection of its own and uses it from one thread.
#pragma once

#include <memory>

struct _XDisplay;

namespace corvane::x11 {

struct DisplayCloser {
    void operator()(_XDisplay* display) const;
};
using DisplayPtr = std::unique_ptr<_XDisplay, DisplayCloser>;

/// A new connection to the display DISPLAY names; null when it is unset or cannot be reached.
/// X protocol errors are logged and never end the process.
DisplayPtr open_display();

/// Whether the display can be reached; checked once, at the first call.
bool display_available();

} // namespace corvane::x11
