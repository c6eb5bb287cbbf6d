// A program of the session ends with it: when the compositor goes away, so does this program,
// as it does when its X server goes away.
#pragma once

struct wl_display;

namespace corvane::wayland {

/// Called when a connection's reading or sending failed. Where the compositor is gone (the
/// connection ended, not a request refused) the program says so in its log and ends with exit
/// code 1; a refused request only fails that connection, and this returns (as it does while the
/// connection has not failed).
void end_if_session_ended(wl_display* display);

} // namespace corvane::wayland
