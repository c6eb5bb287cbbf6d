#include "base/text.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Each ill-formed stretch becomes one U+FFFD; what is well formed passes unchanged.
TEST(TextTest, IllFormedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    for (const auto& [input, expected] : std::initializer_list<Case>{
             {"desk-\xE9t\xE9", "desk-" + fffd + "t" + fffd},   // Latin-1 bytes
             {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},       // the same word in UTF-8
             {"a\xE2\x82", "a" + fffd},                          // a cut-off sequence is one stretch
             {"\xF0\x9F\x93\xB1", "\xF0\x9F\x93\xB1"},
             {"\xED\xA0\x80", fffd + fffd + fffd},               // an encoded surrogate
             {"\xC0\xAF", fffd + fffd},                          // an overlong form
             {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},    // beyond U+10FFFF
             {"\x80x", fffd + "x"},
             {"", ""},
         }) {
        EXPECT_EQ(valid_utf8(input), expected) << testing::PrintToString(input);
    }
}

} // namespace
} // namespace corvane
