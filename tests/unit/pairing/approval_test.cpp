#include "pairing/approval.hpp"

#include "base/platform.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct SanitizeCase {
    std::string input;
    std::string expected;
};

class SanitizeTest : public testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTest, CleansName) {
    EXPECT_EQ(sanitize(GetParam().input), GetParam().expected);
    EXPECT_EQ(sanitize(sanitize(GetParam().input)), sanitize(GetParam().input)); // idempotent
}

INSTANTIATE_TEST_SUITE_P(
    Names, SanitizeTest,
    testing::Values(SanitizeCase{"Anna's \"iPhone\"\\\r\n", "Anna's iPhone"},
                    SanitizeCase{std::string(50, 'x'), std::string(40, 'x')},
                    SanitizeCase{std::string(10, '"') + std::string(45, 'y'), std::string(40, 'y')},
                    SanitizeCase{"     ", "A phone"}, SanitizeCase{"\"\\\n", "A phone"}, SanitizeCase{"", "A phone"},
                    SanitizeCase{"\t \t", "A phone"}, SanitizeCase{"  Pixel ", "  Pixel "},
                    SanitizeCase{"tab\there", "tab\there"},
                    // 45 Cyrillic letters: 40 characters are kept, not 40 bytes.
                    SanitizeCase{[] { std::string s; for (int i = 0; i < 45; ++i) s += "Ж"; return s; }(),
                                 [] { std::string s; for (int i = 0; i < 40; ++i) s += "Ж"; return s; }()},
                    SanitizeCase{"📱 phone", "📱 phone"}));

// The question names the phone, then the computer, says everything Yes grants and for how long,
// and that the name is only the phone's claim, with the address it connects from.
TEST(ApprovalTextTest, SaysWhoAsksAllThatYesGrantsAndFromWhere) {
    const std::string grants =
        "Yes also lets it shut down, restart and log off this computer, run macros that open programs and web "
        "pages{}, and see which applications are running. " +
        std::string(std::string_view(platform::os_name()) == "windows"
                        ? "It stays allowed until you forget it in the \u201cPaired phones\u201d menu of the Corvane icon."
                        : "It stays allowed until the paired phones are forgotten, by starting Corvane once with\n"
                          "--reset-trusted");
    struct Case {
        ApprovalQuestion question;
        std::string shell_part;
    };
    for (const auto& [question, shell_part] : {Case{{"Pixel", "Desk", "192.168.1.23", false}, ""},
                                                Case{{"Living room TV", "Den", "10.0.0.9", true},
                                                     " and run shell commands"}}) {
        auto grant = grants;
        grant.replace(grant.find("{}"), 2, shell_part);
        EXPECT_EQ(approval_text(question),
                  question.phone + " wants to control " + question.computer +
                      ".\n\nAllow it to move the pointer, type, and use the clipboard?\n\n" + grant + "\n\n\u201c" +
                      question.phone + "\u201d is the name the phone gives itself; it connects from " +
                      question.address + ".");
    }
}

// A name must not cut the question short (NUL ends a message box's text) or turn the rest of
// it around (bidirectional controls), and a name of any kind of white space is blank.
TEST(SanitizeControlsTest, NameCannotCutOrReorderTheQuestion) {
    using namespace std::string_literals;
    struct Case {
        std::string input;
        std::string expected;
    };
    for (const auto& [input, expected] : std::initializer_list<Case>{
             {"Restart required. OK?\0"s + "ignored", "Restart required. OK?ignored"},
             {"\0\0Pixel\0"s, "Pixel"},
             {"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee", "abcde"},
             {"\u2066a\u2067b\u2068c\u2069d", "abcd"},
             // Neighbours of the dropped ranges stay, as does every other format character.
             {"\u2029x\u202Fy\u2065z\u206A\u200F\u200B", "\u2029x\u202Fy\u2065z\u206A\u200F\u200B"},
             // Dropped characters do not count towards the 40 kept.
             {std::string(30, '\0') + "\u202E" + std::string(45, 'k'), std::string(40, 'k')},
             {"\u00A0", "A phone"},
             {"\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A", "A phone"},
             {"\u3000 \u1680\u2028\u2029\u202F\u205F\u0085\t", "A phone"},
             {"\u00A0\0\u202E\u3000"s, "A phone"},
             {"\u00A0Pixel\u3000", "\u00A0Pixel\u3000"},
             {"\u200B", "\u200B"}, // zero width space is not white space
             {"bad\xFF\xC3name", "bad\uFFFD\uFFFDname"},
         }) {
        EXPECT_EQ(sanitize(input), expected) << testing::PrintToString(input);
        EXPECT_EQ(sanitize(sanitize(input)), sanitize(input));
    }
}

// The icon's menu and notices must show who it is: a name cannot hide behind invisible
// characters or pass for another, and what the prompt drops is dropped here too.
TEST(FaceNameTest, NamesShowNothingInvisible) {
    using namespace std::string_literals;
    struct Case {
        std::string input;
        std::string expected;
    };
    for (const auto& [input, expected] : std::initializer_list<Case>{
             {"Pixel", "Pixel"},
             {"Pi\u200Bx\u200Ce\u200Dl\u2060\uFEFF", "Pixel"},
             {"\u200E\u200F\u061CPixel", "Pixel"},
             {"a\tb\x01" "c\x1F" "d\x7F" "e\u0085f\u009F", "abcdef"},
             {"Evil\u202Egnp.exe\r\n\"Quit\"", "Evilgnp.exeQuit"},
             {"\u200B\u200F\u2060", "A phone"},
             {"\0\u200B "s, "A phone"},
             // Hidden characters do not count towards the 40 kept.
             {std::string(30, '\x01') + std::string(45, 'k'), std::string(40, 'k')},
             {"Gal\u00E1xy \u6F22\u5B57 \U0001F600", "Gal\u00E1xy \u6F22\u5B57 \U0001F600"},
         }) {
        EXPECT_EQ(face_name(input), expected) << testing::PrintToString(input);
        EXPECT_EQ(face_name(face_name(input)), face_name(input));
    }
}

} // namespace
} // namespace corvane
