#include "desktop/focus.hpp"

#include <gtest/gtest.h>

namespace corvane {

void PrintTo(const AppInfo& app, std::ostream* os) { *os << app.name << " (" << app.bundle.value_or("no bundle") << ")"; }

namespace focus {
namespace {

TEST(Focus, AppNameIsTheFileNameWithoutALowerCaseExe) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {R"(C:\windows\system32\notepad.exe)", "notepad"},
        {R"(C:\Setup\SETUP.EXE)", "SETUP.EXE"},
        {R"(C:\Tools\Mixed.Exe)", "Mixed.Exe"},
        {R"(C:\Tools\archive.tar.exe)", "archive.tar"},
        {R"(C:\Tools\exe)", "exe"},
        {R"(C:\Tools\.exe)", std::nullopt},
        {R"(C:\Tools\)", std::nullopt},
        {R"(C:\Tools\app.exe.bak)", "app.exe.bak"},
        {R"(\\server\share\Été.exe)", "Été"},
        {"plain.exe", "plain"},
        {"", std::nullopt},
        {"C:/forward/slashes.exe", "C:/forward/slashes"}, // the system gives backslashes only
    };
    for (const auto& c : cases) EXPECT_EQ(app_name(c.path), c.name) << c.path;
}

AppInfo app(const char* name, const char* bundle) { return {name, std::string(bundle)}; }

std::string lower_ascii(std::string text) {
    for (auto& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

std::vector<AppInfo> listed(const std::vector<AppInfo>& enumerated) {
    AppList list;
    for (const auto& a : enumerated) list.add(a, lower_ascii(a.name));
    return std::move(list).sorted();
}

TEST(Focus, AppListKeepsOneEntryPerBundleInCaseInsensitiveOrder) {
    EXPECT_EQ(listed({app("gamma", "c:\\g\\gamma.exe"), app("Beta", "c:\\b\\beta.exe"), app("alpha", "c:\\a\\alpha.exe")}),
              (std::vector{app("alpha", "c:\\a\\alpha.exe"), app("Beta", "c:\\b\\beta.exe"), app("gamma", "c:\\g\\gamma.exe")}));
    // Two windows of one program count once, wherever the second comes; the first seen stays.
    EXPECT_EQ(listed({app("notepad", "c:\\w\\notepad.exe"), app("zed", "c:\\z.exe"), app("Notepad", "c:\\w\\notepad.exe")}),
              (std::vector{app("notepad", "c:\\w\\notepad.exe"), app("zed", "c:\\z.exe")}));
    // Equal names from different paths are different programs, and keep the order they were seen in.
    EXPECT_EQ(listed({app("alpha", "c:\\two\\alpha.exe"), app("Alpha", "c:\\one\\alpha.exe"), app("alpha", "c:\\two\\alpha.exe")}),
              (std::vector{app("alpha", "c:\\two\\alpha.exe"), app("Alpha", "c:\\one\\alpha.exe")}));
    // Keys compare as bytes: a prefix first, "_" (0x5F) before the lower-cased letters, non-ASCII
    // after them.
    EXPECT_EQ(listed({app("ab", "c:\\ab"), app("Élan", "c:\\e"), app("a_b", "c:\\a_b"), app("a", "c:\\a"), app("aB1", "c:\\ab1")}),
              (std::vector{app("a", "c:\\a"), app("a_b", "c:\\a_b"), app("ab", "c:\\ab"), app("aB1", "c:\\ab1"), app("Élan", "c:\\e")}));
}

TEST(Focus, AppListTreatsMissingBundlesAsEqual) {
    AppList list;
    list.add({"first", std::nullopt}, "first");
    list.add({"second", std::nullopt}, "second");
    list.add({"second", "c:\\second.exe"}, "second");
    EXPECT_EQ(std::move(list).sorted(), (std::vector<AppInfo>{{"first", std::nullopt}, {"second", "c:\\second.exe"}}));
}

TEST(Focus, TrackerAnnouncesTheFirstNameAndEachChangeOnly) {
    FocusTracker tracker;
    auto seen = [](const char* name) -> std::optional<AppInfo> {
        if (!name) return std::nullopt;
        return AppInfo{name, std::string("c:\\") + name + ".exe"};
    };
    struct Step {
        const char* foreground; // null: no window has the focus
        const char* announced;  // null: nothing is sent
    };
    const Step steps[] = {
        {nullptr, nullptr},        // nothing in front yet
        {"notepad", "notepad"},    // the first application is always announced
        {"notepad", nullptr},      // a second notepad window: same name
        {"SETUP.EXE", "SETUP.EXE"},
        {nullptr, nullptr},        // focus lost: nothing, and the last name is kept
        {"SETUP.EXE", nullptr},    // judged against the name before the gap
        {"Notepad", "Notepad"},    // names compare exactly
        {"notepad", "notepad"},
    };
    for (const auto& step : steps) {
        auto announced = tracker.observe(seen(step.foreground));
        if (!step.announced) {
            EXPECT_EQ(announced, std::nullopt) << (step.foreground ? step.foreground : "none");
        } else {
            // Announcements carry the name alone.
            EXPECT_EQ(announced, (AppInfo{step.announced, std::nullopt}));
        }
    }
}

} // namespace
} // namespace focus
} // namespace corvane
