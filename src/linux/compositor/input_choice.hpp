// Which input backend a GNOME or KDE Plasma Wayland session gets, decided from what the session
// offers; the decision is pure so that every case is tested without a compositor.
#pragma once

#include "input/backend.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace corvane::compositor {

/// What the session offers this program.
struct SessionOffer {
    /// A Wayland compositor answers on WAYLAND_DISPLAY.
    bool wayland = false;
    /// XDG_CURRENT_DESKTOP as it stands ("GNOME", "ubuntu:GNOME", "KDE"...).
    std::string desktop;
    /// KWin offers org_kde_kwin_fake_input to this program (at version 4 or later).
    bool kwin_fake_input = false;
    /// org.gnome.Mutter.RemoteDesktop has an owner on the session bus.
    bool mutter_remote_desktop = false;
};

enum class GnomeKdeInput { none, mutter, kwin };

struct InputChoice {
    GnomeKdeInput backend = GnomeKdeInput::none;
    /// For the log: what is taken, or why a GNOME or KDE session gets neither (empty elsewhere).
    std::string why;
};

/// KWin's fake input where it is offered, else Mutter's remote desktop, else none (with the reason
/// when the desktop says it is GNOME or KDE).
InputChoice choose_gnome_kde_input(const SessionOffer& offer);

/// Whether the colon-separated desktop list names `name` (exactly, case-insensitively).
bool desktop_names(std::string_view desktops, std::string_view name);

/// The backend of a GNOME or KDE Wayland session, with one line in the log naming it; null where
/// neither applies, so the caller goes on to the other backends (a warning says why in a GNOME or
/// KDE session that refused).
std::unique_ptr<input::Backend> gnome_or_kde_backend();

} // namespace corvane::compositor
