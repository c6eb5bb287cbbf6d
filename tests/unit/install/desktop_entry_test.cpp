#include "install/desktop_entry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace corvane::desktop_entry {
namespace {

// An Exec value read back as a desktop's launcher reads it: the string escapes of the entry
// first, then "%%" as one "%", then the arguments split and unquoted. Gives nothing for a value
// such a reader would refuse (a lone "%", an unknown escape, an unclosed quotation mark).
std::optional<std::vector<std::string>> read_exec(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end has nothing to
        // escape, so the value is refused.
        if (++i == value.size()) return std::nullopt;
        switch (value[i]) {
        case '\\': unescaped += '\\'; break;
        case 'n': unescaped += '\n'; break;
        case 't': unescaped += '\t'; break;
        case 'r': unescaped += '\r'; break;
        case 's': unescaped += ' '; break;
        default: return std::nullopt;
        }
    }
    std::string line;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        if (unescaped[i] != '%') line += unescaped[i];
        else if (++i < unescaped.size() && unescaped[i] == '%') line += '%';
        else return std::nullopt;
    }
    std::vector<std::string> args;
    // Being optional, it tells "no argument begun" from "an empty argument": a pair of quotation
    // marks gives an empty string, while extra spaces give nothing.
    std::optional<std::string> arg;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Inside quotation marks a backslash escapes just these four characters; before others,
        // and outside quotation marks, it is kept as it stands.
        bool escaped = quoted && c == '\\' && i + 1 < line.size() &&
                       std::string_view("\"`$\\").find(line[i + 1]) != std::string_view::npos;
        if (escaped) {
            *arg += line[++i];
        } else if (c == '"') {
            quoted = !quoted;
            if (!arg) arg = "";
        } else if (c == ' ' && !quoted) {
            if (arg) args.push_back(*arg);
            arg.reset();
        } else {
            arg = arg.value_or("") + c;
        }
    }
    if (quoted) return std::nullopt;
    if (arg) args.push_back(*arg);
    return args;
}

std::string exec_line_of(const std::string& entry) {
    // The leading newline ties the match to the start of a line, and 6 is the length of "\nExec=".
    // The entry must have such a line after its first one, since a failed find is not handled.
    auto start = entry.find("\nExec=") + 6;
    return entry.substr(start, entry.find('\n', start) - start);
}

// Whatever the user's folders are called, a launcher starts exactly the installed program.
TEST(DesktopEntryTest, ExecLinesGiveThePathBackWhole) {
    for (std::string folder : {"/home/anna/.local/share", "/home/o'brien/my data", "/home/x/\"quoted\" `id` $HOME",
                               "/home/back\\slash\\\\twice", "/home/100%/%u %%f", "/home/line\nbreak\ttab\rret",
                               "/home/\xC3\xA9t\xC3\xA9 ; & | < > ~ * ? # ( )"}) {
        auto exe = folder + "/Corvane/corvane-server";
        // The path must come back as one argument even with spaces in it, and "--serve" as a
        // separate one.
        EXPECT_EQ(read_exec(exec_line_of(autostart_entry(exe))), (std::vector<std::string>{exe, "--serve"})) << exe;
        EXPECT_EQ(read_exec(exec_line_of(launcher_entry(exe))), (std::vector<std::string>{exe})) << exe;
        // read_exec passes a raw tab or carriage return through unchanged, so the comparisons
        // above would not notice one left unescaped.
        auto line = exec_line_of(autostart_entry(exe));
        EXPECT_EQ(line.find_first_of("\n\r\t"), std::string::npos) << "one line: " << exe;
    }
}

// Quoting comes first and the entry's string escapes second, so the backslash that quoting adds is
// itself doubled. A quotation mark ends up behind two backslashes, and one backslash in the path
// becomes two, then four.
TEST(DesktopEntryTest, EscapesEachLayerOnce) {
    EXPECT_EQ(exec_argument("/a b/c"), "\"/a b/c\"");
    EXPECT_EQ(exec_argument("\"`$"), R"("\\"\\`\\$")");
    EXPECT_EQ(exec_argument("\\"), R"("\\\\")");
    EXPECT_EQ(exec_argument("%u"), "\"%%u\"");
}

TEST(DesktopEntryTest, TheEntriesStartTheProgramAsTheSessionAndTheMenuShould) {
    EXPECT_EQ(autostart_entry("/d/Corvane/corvane-server"),
              "[Desktop Entry]\nType=Application\nName=Corvane\nComment=Control this computer from your phone\n"
              "Icon=corvane\nExec=\"/d/Corvane/corvane-server\" --serve\nTerminal=false\n"
              "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    EXPECT_EQ(launcher_entry("/d/Corvane/corvane-server"),
              "[Desktop Entry]\nType=Application\nName=Corvane\nComment=Control this computer from your phone\n"
              "Icon=corvane\nExec=\"/d/Corvane/corvane-server\"\nTerminal=false\n"
              "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\nCategories=Utility;Network;\n");
}

} // namespace
} // namespace corvane::desktop_entry
