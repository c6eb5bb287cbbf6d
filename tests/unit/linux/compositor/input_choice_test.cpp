#include "linux/compositor/input_choice.hpp"

#include <gtest/gtest.h>

namespace corvane::compositor {
namespace {

TEST(GnomeKdeInputChoice, TakesWhatTheSessionOffersAndSaysWhyAGnomeOrKdeSessionGetsNothing) {
    struct Case {
        SessionOffer offer;
        GnomeKdeInput backend;
        std::string why_starts;
    };
    const Case cases[] = {
        // Only a Wayland session needs them: X11 sessions keep XTest.
        {{false, "GNOME", true, true}, GnomeKdeInput::none, ""},
        {{true, "KDE", true, false}, GnomeKdeInput::kwin, "KWin's fake input"},
        {{true, "GNOME", false, true}, GnomeKdeInput::mutter, "GNOME's remote desktop (Mutter)"},
        {{true, "ubuntu:GNOME", false, true}, GnomeKdeInput::mutter, "GNOME's remote desktop"},
        // What the session offers decides, whatever the desktop calls itself.
        {{true, "", false, true}, GnomeKdeInput::mutter, "GNOME's remote desktop"},
        {{true, "sway", true, false}, GnomeKdeInput::kwin, "KWin's fake input"},
        {{true, "KDE", true, true}, GnomeKdeInput::kwin, "KWin's fake input"},
        // KDE without the program's application entry: the log tells what admits it.
        {{true, "KDE", false, false}, GnomeKdeInput::none, "KWin does not offer its fake input to this program"},
        {{true, "kde", false, false}, GnomeKdeInput::none, "KWin does not offer"},
        {{true, "GNOME-Classic:GNOME", false, false}, GnomeKdeInput::none, "GNOME's remote desktop (org.gnome"},
        // Other compositors are someone else's to serve: no word here.
        {{true, "sway", false, false}, GnomeKdeInput::none, ""},
        {{true, "GNOMEish", false, false}, GnomeKdeInput::none, ""},
    };
    for (const auto& c : cases) {
        auto choice = choose_gnome_kde_input(c.offer);
        EXPECT_EQ(choice.backend, c.backend) << c.offer.desktop;
        EXPECT_EQ(choice.why.substr(0, c.why_starts.size()), c.why_starts) << c.offer.desktop;
        if (c.why_starts.empty()) {
            EXPECT_EQ(choice.why, "") << c.offer.desktop;
        }
    }
}

TEST(GnomeKdeInputChoice, DesktopNamesAreWholeEntriesOfTheList) {
    EXPECT_TRUE(desktop_names("KDE", "KDE"));
    EXPECT_TRUE(desktop_names("ubuntu:GNOME", "gnome"));
    EXPECT_TRUE(desktop_names("GNOME:", "GNOME"));
    EXPECT_FALSE(desktop_names("GNOME-Flashback", "GNOME"));
    EXPECT_FALSE(desktop_names("XKDE", "KDE"));
    EXPECT_FALSE(desktop_names("", "KDE"));
}

} // namespace
} // namespace corvane::compositor
