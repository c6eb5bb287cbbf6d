#include "linux/compositor/input_choice.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::compositor {

bool desktop_names(std::string_view desktops, std::string_view name) {
    while (true) {
        auto end = desktops.find(':');
        auto part = desktops.substr(0, end);
        if (std::ranges::equal(part, name, [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return true;
        if (end == std::string_view::npos) return false;
        desktops.remove_prefix(end + 1);
    }
}

InputChoice choose_gnome_kde_input(const SessionOffer& offer) {
    if (!offer.wayland) return {};
    if (offer.kwin_fake_input) return {GnomeKdeInput::kwin, "KWin's fake input"};
    if (offer.mutter_remote_desktop) return {GnomeKdeInput::mutter, "GNOME's remote desktop (Mutter)"};
    if (desktop_names(offer.desktop, "KDE"))
        return {GnomeKdeInput::none,
                "KWin does not offer its fake input to this program: KWin admits the programs whose application "
                "entry lists org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces, as the entry this program writes "
                "when it installs itself does"};
    if (desktop_names(offer.desktop, "GNOME"))
        return {GnomeKdeInput::none,
                "GNOME's remote desktop (org.gnome.Mutter.RemoteDesktop) is not on the session bus"};
    return {};
}

} // namespace corvane::compositor
