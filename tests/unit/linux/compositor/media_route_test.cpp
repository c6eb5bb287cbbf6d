#include "linux/compositor/media_route.hpp"

#include "desktop/actions.hpp"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

namespace corvane::compositor {
namespace {

TEST(MediaRoute, TheCompositorsOwnInputComesBeforeXWayland) {
    struct Case {
        MediaOffer offer;
        MediaRoute route;
    };
    const Case cases[] = {
        {{true, true, true, true, "KDE"}, MediaRoute::virtual_keyboard},
        {{false, true, true, true, "KDE"}, MediaRoute::kwin_fake_input},
        {{false, false, true, true, "GNOME"}, MediaRoute::mutter_remote_desktop},
        {{false, false, false, true, "GNOME"}, MediaRoute::xtest},
        {{false, false, false, false, "sway"}, MediaRoute::none},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_media_route(c.offer), c.route) << c.offer.desktop;
}

TEST(MediaRoute, TheRefusalSaysWhatTheSessionLacks) {
    const std::string needs = "pressing media keys needs the compositor's virtual keyboard, KWin's fake input, "
                              "GNOME's remote desktop or XWayland (";
    const std::string display = ", and DISPLAY is unset or cannot be reached)";
    EXPECT_EQ(media_keys_missing({.desktop = "sway"}, "pressing media keys"),
              needs + "the compositor offers none of them" + display);
    EXPECT_EQ(media_keys_missing({.desktop = "KDE"}, "pressing media keys"),
              needs + "KWin does not offer its fake input to this program: KWin admits the programs whose "
                      "application entry lists org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces, as the entry "
                      "this program writes when it installs itself does" + display);
    EXPECT_EQ(media_keys_missing({.desktop = "ubuntu:GNOME"}, "reading the volume"),
              "reading the volume needs the compositor's virtual keyboard, KWin's fake input, GNOME's remote desktop "
              "or XWayland (GNOME's remote desktop (org.gnome.Mutter.RemoteDesktop) is not on the session bus" +
                  display);
}

TEST(MediaRoute, EachMediaKeyHasItsEvdevCode) {
    const std::pair<std::uint16_t, std::uint32_t> cases[] = {
        {actions::vk_media_play_pause, KEY_PLAYPAUSE}, {actions::vk_media_next, KEY_NEXTSONG},
        {actions::vk_media_prev, KEY_PREVIOUSSONG},    {actions::vk_volume_mute, KEY_MUTE},
        {actions::vk_volume_up, KEY_VOLUMEUP},         {actions::vk_volume_down, KEY_VOLUMEDOWN},
    };
    for (auto [vk, code] : cases) EXPECT_EQ(media_key_code(vk), code) << vk;
    // Other keys are typed, not pressed as media keys.
    EXPECT_EQ(media_key_code(0x41), std::nullopt);
    EXPECT_EQ(media_key_code(0xB2), std::nullopt);  // media stop: no action asks for it
}

} // namespace
} // namespace corvane::compositor
