#include "install/install_plan.hpp"

#include "base/text.hpp"

#include <gtest/gtest.h>

namespace corvane::install_plan {
namespace {

bool is_single_quote(char32_t c) { return c == U'\'' || (c >= U'\u2018' && c <= U'\u201B'); }

// The single-quoted literals of a script as PowerShell reads them: a literal starts and ends at
// any single quotation mark, and two of them in a row inside it stand for the first one.
std::vector<std::string> literals_in(const std::string& script) {
    std::vector<std::string> found;
    auto text = utf8_scalars(script);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_single_quote(text[i])) continue;
        std::string literal;
        for (++i; i < text.size(); ++i) {
            if (is_single_quote(text[i])) {
                if (i + 1 < text.size() && is_single_quote(text[i + 1])) {
                    append_utf8(literal, text[i]);
                    ++i;
                    continue;
                }
                break;
            }
            append_utf8(literal, text[i]);
        }
        found.push_back(literal);
    }
    return found;
}

// Whatever the user's folder is called, the script names exactly the shortcut and the program.
TEST(InstallPlanTest, ShortcutScriptKeepsEveryPathWhole) {
    for (std::string profile : {"C:\\Users\\Anna", "C:\\Users\\O'Brien & Co", "C:\\Users\\it''s $(calc) ; x",
                                "C:\\Users\\O\u2019Brien\u2018x\u201A\u201By", "C:\\Users\\'", "C:\\Users\\%PATH% \"^&"}) {
        auto shortcut = profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Corvane\\Corvane.lnk";
        auto exe = profile + "\\AppData\\Local\\Corvane\\Corvane.exe";
        auto script = shortcut_script(shortcut, exe);
        EXPECT_EQ(literals_in(script),
                  (std::vector<std::string>{shortcut, exe, "Control this computer from your phone"}))
            << script;
    }
}

TEST(InstallPlanTest, ShortcutScriptText) {
    EXPECT_EQ(shortcut_script("C:\\U\\O'B\\Corvane.lnk", "C:\\U\\O'B\\Corvane.exe"),
              "$s = (New-Object -ComObject WScript.Shell).CreateShortcut('C:\\U\\O''B\\Corvane.lnk'); "
              "$s.TargetPath = 'C:\\U\\O''B\\Corvane.exe'; "
              "$s.Description = 'Control this computer from your phone'; $s.Save()");
}

// The folder to remove never appears on cmd's command line, where "%...%" would be expanded.
TEST(InstallPlanTest, RemovalCommandNamesTheFolderOnlyThroughItsVariable) {
    EXPECT_EQ(removal_command(), "timeout /t 2 /nobreak >NUL & rmdir /s /q \"%CORVANE_REMOVE_FOLDER%\"");
}

} // namespace
} // namespace corvane::install_plan

namespace corvane::install_plan {
namespace {

// The replace question names both copies; the same number on another build says so, so that the
// person can tell the two apart.
TEST(InstallPlanTest, ReplaceQuestionNamesBothVersions) {
    auto other = replace_question_text("0.0.9", "0.1.0");
    EXPECT_TRUE(other.starts_with("Corvane 0.0.9 is installed and running on this computer.")) << other;
    EXPECT_NE(other.find("replace it with this copy, Corvane 0.1.0: "), std::string::npos) << other;
    EXPECT_NE(other.find("No  -  keep Corvane 0.0.9; its pairing page opens."), std::string::npos) << other;
    EXPECT_NE(replace_question_text("0.1.0", "0.1.0").find("this copy, Corvane 0.1.0 (another build): "),
              std::string::npos);
}

// Every answer of the first-run question is explained, Cancel too.
TEST(InstallPlanTest, FirstRunQuestionExplainsEachAnswer) {
    for (const auto& text : {question_text(), linux_question_text()})
        for (std::string_view answer : {"\n\nYes  -  ", "\n\nNo  -  ", "\n\nCancel  -  neither: Corvane does not start."})
            EXPECT_NE(text.find(answer), std::string::npos) << answer;
}

} // namespace
} // namespace corvane::install_plan
