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
             {"desk-\xE9t\xE9", "desk-" + fffd + "t" + fffd},    // Latin-1 bytes
             {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},         // the same word in UTF-8
             {"a\xE2\x82", "a" + fffd},                          // a cut-off sequence is one stretch
             {"\xF0\x9F\x93\xB1", "\xF0\x9F\x93\xB1"},
             {"\xED\xA0\x80", fffd + fffd + fffd},               // an encoded surrogate
             {"\xC0\xAF", fffd + fffd},                          // an overlong form
             {"\xE0\x80\xAF", fffd + fffd + fffd},               // an overlong three-byte form
             {"\xE0\x9F\xBF", fffd + fffd + fffd},               // the last overlong three-byte form
             {"\xE0\xA0\x80", "\xE0\xA0\x80"},                   // U+0800, the first three-byte one
             {"\xF0\x80\x80\xAF", fffd + fffd + fffd + fffd},    // an overlong four-byte form
             {"\xF0\x8F\xBF\xBF", fffd + fffd + fffd + fffd},    // the last overlong four-byte form
             {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},           // U+10000, the first four-byte one
             {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},           // U+10FFFF, the last scalar
             {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},    // beyond U+10FFFF
             {"\xF5\x80\x80\x80", fffd + fffd + fffd + fffd},    // lead bytes F5-F7 start nothing
             {"\xF7\xBF\xBF\xBF", fffd + fffd + fffd + fffd},
             {"\x80x", fffd + "x"},
             {"", ""},
         }) {
        EXPECT_EQ(valid_utf8(input), expected) << testing::PrintToString(input);
    }
}

} // namespace
} // namespace corvane
