/*
 * Checks the QR encoder from text to output: codewords, version choice, the split into modes, and
 * the terminal and SVG renderings. Expected results come from fixed tables, from an exhaustive
 * search that prices every split, or from reading the rendered output back and comparing it with
 * the modules of the encoded symbol. Both renderings are expected to carry a border of four light
 * modules on each side, which is why sizes appear as size + 8 and coordinates are shifted by 4.
 */
#include "pairing/qr.hpp"
#include "pairing/qr_data.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

namespace corvane::qr {
namespace {

// The worked example of the QR standard: "01234567" at 1-M.
TEST(QrCodewordsTest, NumericExampleMatchesTheKnownCodewords) {
    auto codewords = make_codewords("01234567");
    ASSERT_TRUE(codewords);
    EXPECT_EQ(codewords->version, 1);
    const std::vector<std::uint8_t> expected = {
        0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC,
        0x11, 0xEC, 0x11, 0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55};
    EXPECT_EQ(codewords->bytes, expected);
}

// Published level-M capacities: the longest text of one mode that still fits a version,
// and one character more.
TEST(QrEncodeTest, PicksTheSmallestVersionThatHoldsTheText) {
    struct Case {
        char fill;
        std::size_t length;
        int version;
    };
    // Pairs straddle a version limit, so a capacity that is off by one in either direction fails.
    // The version 40 row has no partner here, because one more character must be refused, which
    // the next test covers.
    const Case cases[] = {
        {'7', 34, 1},    {'7', 35, 2},     // numeric
        {'X', 20, 1},    {'X', 21, 2},     // alphanumeric
        {'x', 14, 1},    {'x', 15, 2},     // byte
        {'7', 432, 9},   {'7', 433, 10},   // count field grows at version 10
        {'x', 106, 6},   {'x', 107, 7},    // version information starts at 7
        {'x', 1059, 26}, {'x', 1060, 27},  // count field range changes at 27
        {'7', 5596, 40}, {'X', 3391, 40}, {'x', 2331, 40},
    };
    for (const auto& c : cases) {
        auto code = encode(std::string(c.length, c.fill));
        ASSERT_TRUE(code) << c.length << " x " << c.fill;
        EXPECT_EQ(code->version(), c.version) << c.length << " x " << c.fill;
        // The side grows by 4 modules per version: 21 for version 1, 177 for version 40.
        EXPECT_EQ(code->size(), 17 + 4 * c.version);
    }
}

TEST(QrEncodeTest, TextBeyondVersion40IsRefused) {
    // The first three are one character over the version 40 limits of 5596, 3391 and 2331; the
    // last is far beyond any of them.
    for (auto text : {std::string(5597, '7'), std::string(3392, 'X'), std::string(2332, 'x'),
                      std::string(100000, '7')}) {
        auto code = encode(text);
        ASSERT_FALSE(code) << text.size();
        EXPECT_EQ(code.error().to_string(), "text too long for a QR code");
        // The renderer has to pass on the encoder's error unchanged instead of returning partial
        // output.
        auto lines = terminal_qr(text);
        ASSERT_FALSE(lines);
        EXPECT_EQ(lines.error().to_string(), "text too long for a QR code");
    }
}

TEST(QrEncodeTest, EmptyTextGivesTheSmallestSymbol) {
    auto code = encode("");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->version(), 1);
}

// The cheapest split by exhaustive search: every first segment, in its cheapest mode.
std::size_t cheapest_bits(std::string_view text, int version) {
    // best[i] is the lowest cost in bits of text from i to the end, and SIZE_MAX marks a cost not
    // yet found.
    std::vector<std::size_t> best(text.size() + 1, SIZE_MAX);
    best[text.size()] = 0;
    // Runs from the end so that best[j] is final before best[i] uses it. Byte mode fits any
    // character, so best[j] is never still SIZE_MAX when it is added to, and the sum can't wrap.
    for (std::size_t i = text.size(); i-- > 0;)
        for (std::size_t j = i + 1; j <= text.size(); ++j)
            for (Mode mode : {Mode::numeric, Mode::alphanumeric, Mode::byte}) {
                // Costs come from the same segment_bits that prices the plan, so this checks the
                // choice of split and not the cost formula itself.
                std::vector<Segment> one = {{mode, i, j}};
                bool fits = true;
                for (std::size_t k = i; k < j; ++k) {
                    char c = text[k];
                    bool digit = c >= '0' && c <= '9';
                    bool alnum = digit || (c >= 'A' && c <= 'Z') ||
                                 std::string_view(" $%*+-./:").find(c) != std::string_view::npos;
                    if ((mode == Mode::numeric && !digit) || (mode == Mode::alphanumeric && !alnum)) fits = false;
                }
                if (fits) best[i] = std::min(best[i], segment_bits(one, version) + best[j]);
            }
    return best[0];
}

// Every text of up to 8 characters over one digit, one other alphanumeric character and
// one byte-only character: the plan must be a valid split as cheap as the exhaustive one.
TEST(QrSegmentsTest, PlanIsAsCheapAsExhaustiveSearch) {
    const std::string alphabet = "4Zz";
    // One version from each count field range, since the field's width changes what a mode switch
    // costs. Lengths 1 to 8 over three characters give 9,840 texts per version.
    for (int version : {1, 10, 27}) {
        for (std::size_t length = 1; length <= 8; ++length) {
            std::string text(length, alphabet[0]);
            // A std::function, because the lambda has to call itself. It fills text in place one
            // position at a time and checks the plan once the last position is set. A failed
            // ASSERT leaves only the current call, so the other texts are still tried.
            std::function<void(std::size_t)> visit = [&](std::size_t at) {
                if (at == length) {
                    auto plan = plan_segments(text, version);
                    std::size_t next = 0;
                    for (const auto& s : plan) {
                        // Each segment must start where the previous one ended and hold at least
                        // one character; with the final check on next, this rules out gaps,
                        // overlaps and a lost tail.
                        ASSERT_EQ(s.begin, next) << text;
                        ASSERT_LT(s.begin, s.end) << text;
                        next = s.end;
                    }
                    ASSERT_EQ(next, text.size()) << text;
                    ASSERT_EQ(segment_bits(plan, version), cheapest_bits(text, version)) << text << " v" << version;
                    return;
                }
                for (char c : alphabet) {
                    text[at] = c;
                    visit(at + 1);
                }
            };
            visit(0);
        }
    }
}

TEST(QrSegmentsTest, ModesFollowTheText) {
    struct Case {
        std::string text;
        std::vector<Mode> modes;
    };
    using M = Mode;
    // For "ABC123" at version 1, one alphanumeric segment takes 4 + 9 + 33 = 46 bits, while
    // splitting off the digits takes 30 + 24 = 54.
    const Case cases[] = {
        {"", {}},
        {"0123456789", {M::numeric}},
        {"HELLO WORLD 42", {M::alphanumeric}},
        {"ABC123", {M::alphanumeric}},                     // a short digit run is not worth a switch
        {"abc12345678901234567890", {M::byte, M::numeric}}, // a long one is
        {"a1b", {M::byte}},
        {"caf\xC3\xA9", {M::byte}},                         // UTF-8 stays in byte mode
        {"1234567890123456789012345ABCDEFGHIJKLMNOPQRSTUVWXYZ", {M::numeric, M::alphanumeric}},
    };
    for (const auto& c : cases) {
        std::vector<Mode> modes;
        // Comparing the whole list also fixes the number of segments, so two neighbours of the
        // same mode would fail.
        for (const auto& s : plan_segments(c.text, 1)) modes.push_back(s.mode);
        EXPECT_EQ(modes, c.modes) << c.text;
    }
}

// Splits console text into characters (each one UTF-8 sequence).
std::vector<std::string> characters(const std::string& line) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < line.size();) {
        // The lead byte alone gives the sequence length, so the input must be well-formed UTF-8.
        // The block characters used below take three bytes each.
        std::size_t n = (line[i] & 0x80) == 0 ? 1 : (line[i] & 0xE0) == 0xC0 ? 2 : (line[i] & 0xF0) == 0xE0 ? 3 : 4;
        out.push_back(line.substr(i, n));
        i += n;
    }
    return out;
}

TEST(QrTerminalTest, EveryCharacterShowsItsTwoModulesInverted) {
    const std::string text = "ostrel://pair?v=1&host=192.168.1.20&port=1978&name=Tom%27s%20PC&pin=0427";
    auto code = encode(text);
    auto rendered = terminal_qr(text);
    ASSERT_TRUE(code && rendered);
    ASSERT_NE(rendered->back(), '\n');

    std::vector<std::string> lines;
    std::istringstream in(*rendered);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The total is always odd, so the last line holds a single module row: a side of 21 gives 29
    // rows and 15 lines.
    int total = code->size() + 8;
    ASSERT_EQ(static_cast<int>(lines.size()), (total + 1) / 2);

    // Light modules are the ones drawn. In the border the shifted coordinates fall outside the
    // symbol, and dark() is expected to return false there, so the border is drawn too.
    auto drawn = [&](int x, int y) {
        if (y >= total) return false; // below the symbol: left blank
        return !code->dark(x - 4, y - 4);
    };
    for (int line = 0; line < static_cast<int>(lines.size()); ++line) {
        auto chars = characters(lines[static_cast<std::size_t>(line)]);
        ASSERT_EQ(static_cast<int>(chars.size()), total) << "line " << line;
        for (int x = 0; x < total; ++x) {
            bool upper = drawn(x, 2 * line);
            bool lower = drawn(x, 2 * line + 1);
            // Line n shows rows 2n and 2n + 1, for example "▀" when the upper module is light and
            // the lower one dark.
            const char* expected = upper ? (lower ? "█" : "▀") : (lower ? "▄" : " ");
            ASSERT_EQ(chars[static_cast<std::size_t>(x)], expected) << "line " << line << " column " << x;
        }
    }
}

// All-light symbols of a version, to look at the SVG frame alone.
QrCode blank_code(int version) {
    int size = 17 + 4 * version;
    return QrCode(version, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(size * size), 0));
}

TEST(QrSvgTest, ModulesAreTheSmallestWholePixelCountReaching260) {
    struct Case {
        int version;
        int pixels; // (size + 8) * module side
    };
    // Version 1 spans 29 modules: 8 pixels each would give 232, so 9 are needed for 261. Version
    // 10 hits 260 exactly with 4.
    const Case cases[] = {{1, 29 * 9}, {2, 33 * 8}, {5, 45 * 6}, {10, 65 * 4}, {27, 133 * 2}, {40, 185 * 2}};
    for (const auto& c : cases) {
        auto image = svg(blank_code(c.version));
        auto px = std::to_string(c.pixels);
        EXPECT_EQ(image.rfind("<svg ", 0), 0u) << image;
        EXPECT_NE(image.find(" width=\"" + px + "\" height=\"" + px + "\""), std::string::npos) << image;
        int modules = 17 + 4 * c.version + 8;
        auto m = std::to_string(modules);
        EXPECT_NE(image.find("viewBox=\"0 0 " + m + " " + m + "\""), std::string::npos) << image;
        EXPECT_NE(image.find("fill=\"#ffffff\""), std::string::npos);
        EXPECT_EQ(image.substr(image.size() - 6), "</svg>");
    }
}

// Reads the dark rectangles back from the path and compares them with the modules.
TEST(QrSvgTest, PathCoversExactlyTheDarkModules) {
    auto code = encode("HELLO 1234567890 world");
    ASSERT_TRUE(code);
    auto image = svg(*code);
    ASSERT_NE(image.find("fill=\"#171514\""), std::string::npos);
    int total = code->size() + 8;
    // Counts instead of flags, so a module painted twice shows up as 2.
    std::vector<int> covered(static_cast<std::size_t>(total * total), 0);
    // Matches a rectangle n modules wide and one high; the width going back must equal the width
    // going out. Path data in another form is skipped and would surface as uncovered modules.
    std::regex run(R"(M(\d+),(\d+)h(\d+)v1h-(\d+)z)");
    for (auto it = std::sregex_iterator(image.begin(), image.end(), run); it != std::sregex_iterator(); ++it) {
        int x = std::stoi((*it)[1]), y = std::stoi((*it)[2]), n = std::stoi((*it)[3]);
        ASSERT_EQ(n, std::stoi((*it)[4]));
        for (int i = 0; i < n; ++i) ++covered[static_cast<std::size_t>(y * total + x + i)];
    }
    for (int y = 0; y < total; ++y)
        for (int x = 0; x < total; ++x)
            ASSERT_EQ(covered[static_cast<std::size_t>(y * total + x)], code->dark(x - 4, y - 4) ? 1 : 0)
                << x << "," << y;
}

} // namespace
} // namespace corvane::qr
