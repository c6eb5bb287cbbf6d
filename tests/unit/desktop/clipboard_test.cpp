#include "base/text.hpp"
#include "desktop/clipboard.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::clipboard {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

// The clipboard's text ends at its first NUL; what a program put there is decoded with every
// unpaired surrogate replaced, and no text at all is reported as absent.
TEST(ClipboardTest, Utf16TextToItsNulWithUnpairedSurrogatesReplaced) {
    struct Case {
        std::u16string units;
        std::optional<std::string> expected;
    };
    for (const auto& [units, expected] : std::initializer_list<Case>{
             {u"plain", "plain"},
             {u"caf\u00e9 \u6f22\u5b57\r\nline", "caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97\r\nline"},
             {u"\U0001F600", "\xF0\x9F\x98\x80"},                            // a pair
             {std::u16string{u'a', 0xD83D}, "a" + fffd},                     // high surrogate at the end
             {std::u16string{0xD83D, u'b'}, fffd + "b"},                     // high surrogate, then no low
             {std::u16string{0xDE00, 0xD83D}, fffd + fffd},                  // the pair reversed
             {std::u16string{0xD83D, 0xD83D, 0xDE00}, fffd + "\xF0\x9F\x98\x80"},
             {std::u16string(u"before\0after", 12), "before"},
             {std::u16string(u"\0after", 6), std::nullopt},
             {u"", std::nullopt},
         }) {
        EXPECT_EQ(text_from_utf16(units), expected) << testing::PrintToString(std::vector<int>(units.begin(), units.end()));
    }
}

TEST(ClipboardTest, TextWithoutNulIsCutAtTheCapEvenInsideAPair) {
    std::u16string units(max_text_units + 10, u'x');
    auto text = text_from_utf16(units);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, std::string(max_text_units, 'x'));

    // The cap falls between the halves of a pair: the half that is left stands alone.
    units[max_text_units - 1] = 0xD83D;
    units[max_text_units] = 0xDE00;
    text = text_from_utf16(units);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, std::string(max_text_units - 1, 'x') + fffd);
}

TEST(ClipboardTest, TextIsWrittenAsUtf16WithOneNul) {
    struct Case {
        std::string utf8;
        std::u16string expected;
    };
    for (const auto& [utf8, expected] : std::initializer_list<Case>{
             {"", std::u16string(1, u'\0')},
             {"a\nb", std::u16string(u"a\nb\0", 4)},
             {"\xF0\x9F\x98\x80 \xE6\xBC\xA2", std::u16string(u"\U0001F600 \u6f22\0", 5)},
             {"bad \xE9!", std::u16string(u"bad \uFFFD!\0", 7)}, // not UTF-8: replaced, not dropped
         }) {
        EXPECT_EQ(to_utf16_with_nul(utf8), expected) << testing::PrintToString(utf8);
        EXPECT_EQ(text_from_utf16(to_utf16_with_nul(utf8)).value_or(""), valid_utf8(utf8));
    }
}

TEST(ClipboardTest, OnlyDataStartingWithThePngSignatureIsAPng) {
    const std::vector<std::uint8_t> signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    auto with = [&](std::vector<std::uint8_t> tail) {
        auto data = signature;
        data.insert(data.end(), tail.begin(), tail.end());
        return data;
    };
    struct Case {
        std::vector<std::uint8_t> data;
        bool png;
    };
    for (const auto& [data, png] : std::initializer_list<Case>{
             {signature, true},
             {with({0x00, 0x00, 0x00, 0x0D, 'I', 'H', 'D', 'R'}), true},
             {std::vector<std::uint8_t>(signature.begin(), signature.end() - 1), false}, // 7 bytes
             {{}, false},
             {{'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01}, false},
             {{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x0A, 0x1A}, false}, // line ends swapped in transfer
         }) {
        EXPECT_EQ(is_png(data), png) << testing::PrintToString(data);
    }
}

} // namespace
} // namespace corvane::clipboard
