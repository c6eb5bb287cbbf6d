#include "linux/compositor/media_route.hpp"

#include "desktop/actions.hpp"
#include "linux/compositor/input_choice.hpp"

#include <linux/input-event-codes.h>

namespace corvane::compositor {

MediaRoute choose_media_route(const MediaOffer& offer) {
    if (offer.virtual_keyboard) return MediaRoute::virtual_keyboard;
    if (offer.kwin_fake_input) return MediaRoute::kwin_fake_input;
    if (offer.mutter_remote_desktop) return MediaRoute::mutter_remote_desktop;
    if (offer.xwayland) return MediaRoute::xtest;
    return MediaRoute::none;
}

std::string media_keys_missing(const MediaOffer& offer, std::string_view doing) {
    std::string text(doing);
    text += " needs the compositor's virtual keyboard, KWin's fake input, GNOME's remote desktop or XWayland (";
    // The input's reasons where the desktop is KDE or GNOME: the same admission or service is missing.
    auto why = choose_gnome_kde_input({true, offer.desktop, false, false}).why;
    text += why.empty() ? "the compositor offers none of them" : why;
    text += ", and DISPLAY is unset or cannot be reached)";
    return text;
}

std::optional<std::uint32_t> media_key_code(std::uint16_t vk) {
    switch (vk) {
    case actions::vk_media_play_pause: return KEY_PLAYPAUSE;
    case actions::vk_media_next: return KEY_NEXTSONG;
    case actions::vk_media_prev: return KEY_PREVIOUSSONG;
    case actions::vk_volume_mute: return KEY_MUTE;
    case actions::vk_volume_up: return KEY_VOLUMEUP;
    case actions::vk_volume_down: return KEY_VOLUMEDOWN;
    }
    return std::nullopt;
}

} // namespace corvane::compositor
