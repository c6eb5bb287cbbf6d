#include "desktop/focus.hpp"
#include "linux/desktop/executable_app.hpp"
#include "linux/x11/selection_text.hpp"

#include <gtest/gtest.h>

namespace corvane::x11 {
namespace {

const std::string fffd = "\xEF\xBF\xBD";
constexpr std::size_t cap = corvane::clipboard::max_text_units;

TEST(X11Naming, AnApplicationIsNamedAfterItsExecutablesFile) {
    struct Case {
        const char* link;
        std::optional<AppInfo> app;
    };
    const Case cases[] = {
        {"/usr/bin/gedit", AppInfo{"gedit", "/usr/bin/gedit"}},
        {"/opt/Setup/SETUP.EXE", AppInfo{"SETUP.EXE", "/opt/Setup/SETUP.EXE"}}, // no extension is special
        {"/opt/My Apps/run me", AppInfo{"run me", "/opt/My Apps/run me"}},
        {"/usr/lib/firefox/firefox (deleted)", AppInfo{"firefox", "/usr/lib/firefox/firefox"}}, // replaced while running
        {"/tmp/(deleted)", AppInfo{"(deleted)", "/tmp/(deleted)"}},
        {"/usr/bin/", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app_for_executable(c.link), c.app) << c.link;
}

TEST(X11Naming, ApplicationsSortByUnicodeLowerCase) {
    EXPECT_EQ(sort_key("Beta"), "beta");
    EXPECT_EQ(sort_key("ÉLAN Ωmega"), "élan ωmega");
    EXPECT_EQ(sort_key("ΣΟΦΙΑ"), "σοφια");
    EXPECT_EQ(sort_key("Tool\xFF" "ABC"), "tool\xFF" "abc"); // not UTF-8: the stray byte stays

    focus::AppList list;
    for (const char* name : {"gamma", "Élan", "Beta", "alpha", "élan"}) list.add({name, std::string("/x/") + name}, sort_key(name));
    std::vector<std::string> names;
    for (const auto& app : std::move(list).sorted()) names.push_back(app.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "gamma", "Élan", "élan"}));
}

// X programs hand text over as UTF-8 (or Latin-1); a phone gets it under the same rule as the
// Windows clipboard's UTF-16 text: up to the first NUL, at most `cap` UTF-16 code units.
TEST(X11Naming, SelectionTextFollowsTheClipboardsRules) {
    struct Case {
        std::string bytes;
        std::optional<std::string> utf8, latin1;
    };
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"", std::nullopt, std::nullopt},
        {std::string("before\0after", 12), "before", "before"},
        {std::string("\0after", 6), std::nullopt, std::nullopt},
        {"caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\x83\xC2\xA9"},
        {"caf\xE9", "caf" + fffd, "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!", "\xC3\xB0\xC2\x9F\xC2\x98\xC2\x80!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_from_utf8(c.bytes), c.utf8) << c.bytes;
        EXPECT_EQ(text_from_latin1(c.bytes), c.latin1) << c.bytes;
    }
}

TEST(X11Naming, SelectionTextIsCutAtTheClipboardsLimit) {
    EXPECT_EQ(text_from_utf8(std::string(cap + 10, 'x')), std::string(cap, 'x'));
    EXPECT_EQ(text_from_latin1(std::string(cap + 10, 'x')), std::string(cap, 'x'));
    // Characters beyond the first plane take two code units each: the last pair that fits is kept whole.
    std::string emoji = "\xF0\x9F\x98\x80";
    std::string pairs;
    for (std::size_t i = 0; i < cap / 2 + 1; ++i) pairs += emoji;
    EXPECT_EQ(text_from_utf8(pairs)->size(), cap / 2 * emoji.size());
    // The bytes read from another program are enough for the limit with the widest characters.
    std::string wide;
    for (std::size_t i = 0; i < max_utf8_bytes / 3; ++i) wide += "\xE6\xBC\xA2";
    EXPECT_EQ(text_from_utf8(wide), wide);
    EXPECT_EQ(max_utf8_bytes / 3, cap);
}

TEST(X11Naming, TextForStringRequestersIsLatin1) {
    EXPECT_EQ(to_latin1("caf\xC3\xA9 \xC3\xBF"), "caf\xE9 \xFF");
    EXPECT_EQ(to_latin1("\xE6\xBC\xA2\xF0\x9F\x98\x80."), "??.");
}

} // namespace
} // namespace corvane::x11
