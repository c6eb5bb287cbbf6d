/*
 * Checks the wording of the approval prompt and the cleaning of the phone name that a phone
 * supplies for it. The name cases run through one parameterized test, which also cleans each
 * result a second time to show that nothing more changes.
 */
#include "approval.hpp"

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

// Quotes, backslashes and line ends go before the cut to 40 characters: ten quotes and 45 y's
// leave 40 y's, not 30. A name with nothing but blanks left becomes "A phone", yet blanks around a
// real name stay.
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

TEST(ApprovalTextTest, NamesPhoneThenComputer) {
    EXPECT_EQ(approval_text("Pixel", "Desk"),
              "Pixel wants to control Desk.\n\nAllow it to move the pointer, type, and use the clipboard?");
}

} // namespace
} // namespace corvane
