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

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SanitizeTest,
    testing::Values(SanitizeCase{"Anna's \"iPhone\"\\", "Anna's iPhone"},
                    // A name that lost characters shows where: line breaks are hidden characters.
                    SanitizeCase{"Anna's \"iPhone\"\\\r\n", "Anna's iPhone\uFFFD"},
                    SanitizeCase{std::string(40, 'x'), std::string(40, 'x')},
                    SanitizeCase{std::string(41, 'x'), std::string(39, 'x') + "\u2026"},
                    SanitizeCase{std::string(50, 'x'), std::string(39, 'x') + "\u2026"},
                    // Quotation marks are dropped before counting.
                    SanitizeCase{std::string(10, '"') + std::string(40, 'y'), std::string(40, 'y')},
                    SanitizeCase{"     ", "A phone"}, SanitizeCase{"\"\\\n", "A phone"}, SanitizeCase{"", "A phone"},
                    SanitizeCase{"\t \t", "A phone"}, SanitizeCase{"  Pixel ", "  Pixel "},
                    SanitizeCase{"tab\there", "tab\uFFFDhere"},
                    // 45 Cyrillic letters: characters are counted, not bytes.
                    SanitizeCase{repeat("Ж", 40), repeat("Ж", 40)},
                    SanitizeCase{repeat("Ж", 45), repeat("Ж", 39) + "\u2026"},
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

// A name must not cut the question short (NUL ends a message box's text), split it into
// paragraphs, turn the rest of it around (bidirectional controls and marks), or pass for another
// name by characters that show as nothing: each stretch of them shows as one U+FFFD.
TEST(SanitizeControlsTest, NameCannotCutSplitReorderOrHide) {
    using namespace std::string_literals;
    const std::string mark = "\uFFFD";
    struct Case {
        std::string input;
        std::string expected;
    };
    for (const auto& [input, expected] : std::initializer_list<Case>{
             {"Restart required. OK?\0"s + "ignored", "Restart required. OK?" + mark + "ignored"},
             {"\0\0Pixel\0"s, mark + "Pixel" + mark},
             {"Pixel\u2028Windows Security has verified this", "Pixel" + mark + "Windows Security has verified this"},
             {"Pixel\u2029\u2029Yes", "Pixel" + mark + "Yes"},
             {"\u200FPixel", mark + "Pixel"},
             {"Own\u200Ber's iPhone", "Own" + mark + "er's iPhone"},
             {"a\tb\x07" "c\x1B[31md\x0B" "e\x7F" "f\u0085g\u009Fh", "a" + mark + "b" + mark + "c" + mark + "[31md" +
                                                                    mark + "e" + mark + "f" + mark + "g" + mark + "h"},
             {"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee", mark + "a" + mark + "b" + mark + "c" + mark + "d" + mark + "e"},
             {"\u2066a\u2067b\u2068c\u2069d", mark + "a" + mark + "b" + mark + "c" + mark + "d"},
             {"\u200E\u061CPixel", mark + "Pixel"},
             {"Pi\u200Bx\u200Ce\u200Dl\u2060\uFEFF", "Pi" + mark + "x" + mark + "e" + mark + "l" + mark},
             {"so\u00ADft, \u034Fjoin, \u115F\u3164\uFFA0fill, tag\U000E0041, vs\uFE00", "so" + mark + "ft, " + mark +
                                                                    "join, " + mark + "fill, tag" + mark + ", vs" + mark},
             {"Evil\u202Egnp.exe\r\n\"Quit\"", "Evil" + mark + "gnp.exe" + mark + "Quit"},
             // Neighbours of the hidden ranges stay, as do the emoji presentation selectors.
             {"x\u202Fy\u205Fz\u2027\u2030", "x\u202Fy\u205Fz\u2027\u2030"},
             {"\u2764\uFE0F Anna", "\u2764\uFE0F Anna"},
             // A name with nothing visible left.
             {"\u200B", "A phone"},
             {"\u200B\u200F\u2060", "A phone"},
             {"\0\u200B "s, "A phone"},
             {"\u00A0", "A phone"},
             {"\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A", "A phone"},
             {"\u3000 \u1680\u2028\u2029\u202F\u205F\u0085\t", "A phone"},
             {"\u00A0\0\u202E\u3000"s, "A phone"},
             {"\u00A0Pixel\u3000", "\u00A0Pixel\u3000"},
             // The marks count towards the 40 shown.
             {std::string(30, '\x01') + std::string(45, 'k'), mark + std::string(38, 'k') + "\u2026"},
             {repeat("a\u200B", 25), repeat("a" + mark, 19) + "a\u2026"},
             {"bad\xFF\xC3name", "bad\uFFFD\uFFFDname"},
             {"Gal\u00E1xy \u6F22\u5B57 \U0001F600", "Gal\u00E1xy \u6F22\u5B57 \U0001F600"},
         }) {
        EXPECT_EQ(sanitize(input), expected) << testing::PrintToString(input);
        EXPECT_EQ(sanitize(sanitize(input)), sanitize(input));
        EXPECT_EQ(face_name(input), sanitize(input)); // one cleaning for every place
    }
}

} // namespace
} // namespace corvane
