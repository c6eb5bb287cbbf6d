/*
 * Hands desktop entries as text to exec_arguments and compares the whole argument list, or nullopt
 * where the entry gives nothing to start. The path passed beside the text shows up in a result
 * only through %k. A second test checks which names is_application_name accepts.
 */
#include "linux/desktop/desktop_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Args = std::vector<std::string>;

TEST(DesktopFileTest, ExecLineBecomesTheArgumentsOfAStartWithoutFiles) {
    struct Case {
        std::string entry;
        std::optional<Args> expected;
        const char* why;
    };
    // Backslashes are resolved in two rounds, first as string escapes, then inside quotes. In the
    // third case the entry holds \\"b\\" and \\$HOME; the first round leaves \"b\" and \$HOME, the
    // second "b" and $HOME. The \s case shows why the order matters: it becomes a space before the
    // split, so app\sx gives two arguments.
    const Case cases[] = {
        {"[Desktop Entry]\nName=Text Editor\nExec=gedit %U\n", Args{"gedit"}, "a file list goes"},
        {"[Desktop Entry]\nExec=/opt/app/bin/app --new-window %f\n", Args{"/opt/app/bin/app", "--new-window"}, "a path"},
        {"[Desktop Entry]\nExec=\"/opt/my app/run\" \"a \\\\\"b\\\\\" \\\\$HOME\"\n", Args{"/opt/my app/run", "a \"b\" $HOME"},
         "quotes group, escapes keep \" and $ as they stand"},
        {"[Desktop Entry]\nExec=app --title=%c 100%% %k\nName=Pad\n", Args{"app", "--title=Pad", "100%", "/e.desktop"},
         "%c, %% and %k"},
        {"[Desktop Entry]\nExec=app;rm -rf ~ $(id) `id` | x\n", Args{"app;rm", "-rf", "~", "$(id)", "`id`", "|", "x"},
         "no shell: its characters are plain text"},
        {"[Other]\nExec=wrong\n[Desktop Entry]\nExec=right\n[Desktop Action New]\nExec=action\n", Args{"right"},
         "only the main group counts"},
        {"[Desktop Entry]\nExec=app\\sx\r\n", Args{"app", "x"}, "string escapes first, then the splitting"},
        {"[Desktop Entry]\nName=No exec\n", std::nullopt, "no Exec line"},
        {"[Desktop Entry]\nExec=app\nHidden=true\n", std::nullopt, "a hidden entry is as good as deleted"},
        {"[Desktop Entry]\nExec=\"unclosed\n", std::nullopt, "an unclosed quotation"},
        {"[Desktop Entry]\nExec=app %z\n", std::nullopt, "a field code it does not know"},
        {"[Desktop Entry]\nExec=%U\n", std::nullopt, "nothing left to start"},
    };
    for (const auto& c : cases) EXPECT_EQ(desktop_file::exec_arguments(c.entry, "/e.desktop"), c.expected) << c.why;
}

TEST(DesktopFileTest, ApplicationNamesNameNoFolder) {
    for (const char* good : {"gedit", "org.gnome.gedit", "org.gnome.gedit.desktop", "my app"})
        EXPECT_TRUE(desktop_file::is_application_name(good)) << good;
    // A slash, a dot name, a control character or an empty name is enough for refusal, while the
    // space in "my app" is not.
    for (const char* bad : {"", ".", "..", "../bin/sh", "/bin/sh", "a/b", "tab\there"})
        EXPECT_FALSE(desktop_file::is_application_name(bad)) << bad;
}

} // namespace
} // namespace corvane
