// Which way media keys go in a Wayland session, decided from what the session offers: the
// compositor's own input first (its key bindings and every program hear them as a real keyboard's),
// XTest through XWayland after (only XWayland's programs hear those). Pure, so every case is tested
// without a compositor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::compositor {

struct MediaOffer {
    /// The wlroots virtual keyboard (zwp_virtual_keyboard_manager_v1 and a seat).
    bool virtual_keyboard = false;
    /// KWin offers org_kde_kwin_fake_input to this program (at version 4 or later).
    bool kwin_fake_input = false;
    /// org.gnome.Mutter.RemoteDesktop has an owner on the session bus.
    bool mutter_remote_desktop = false;
    /// DISPLAY reaches an X server (XWayland).
    bool xwayland = false;
    /// XDG_CURRENT_DESKTOP as it stands.
    std::string desktop;
};

enum class MediaRoute { virtual_keyboard, kwin_fake_input, mutter_remote_desktop, xtest, none };

MediaRoute choose_media_route(const MediaOffer& offer);

/// Why nothing can press media keys, after `doing` ("pressing media keys"): what is needed, and what of
/// it this session lacks (KWin's admission or Mutter's service where the desktop is KDE or GNOME).
std::string media_keys_missing(const MediaOffer& offer, std::string_view doing);

/// The evdev code of a media or volume key by its Windows virtual key (KEY_PLAYPAUSE...); none for
/// other keys.
std::optional<std::uint32_t> media_key_code(std::uint16_t vk);

} // namespace corvane::compositor
