/*
 * Checks the JSON parser and the ObjectReader built on it, mainly through the exact text of their
 * errors. parse gives either a Document, whose tree is reached through root(), or an error that
 * already carries its position. An ObjectReader is given fields one after another and reports
 * through finish(), whose problem needs the source text again to work out line and column. Helpers
 * turn both kinds of failure into plain strings, so tables of input and expected message cover
 * most rules; the remaining tests look at the tree itself and at how long its storage lives.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::json {
namespace {

// The "(parsed)" marker makes input that was wrongly accepted show up as an ordinary mismatch in
// the tables.
std::string parse_error(std::string_view text) {
    auto doc = parse(text);
    if (doc) return "(parsed)";
    return doc.error().to_string();
}

struct SyntaxCase {
    std::string text;
    std::string expected;
};

// Columns are counted from 1 and mostly name the offending character: in "[1 2]" the 2 is column
// 4. When the input ends too early, the column is the number of bytes read on that line, so empty
// input gives column 0. A raw newline inside a string counts as already read, which puts the error
// at column 0 of the next line.
TEST(JsonReaderTest, SyntaxErrorsReadLikeSerde) {
    const SyntaxCase cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"\"ab", "EOF while parsing a string at line 1 column 3"},
        {"\"a\\", "EOF while parsing a string at line 1 column 3"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 2}", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1x]", "expected `,` or `]` at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
        {"{,", "key must be a string at line 1 column 2"},
        {"1 x", "trailing characters at line 1 column 3"},
        {"{}}", "trailing characters at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"]", "expected value at line 1 column 1"},
        {"[,1]", "expected value at line 1 column 2"},
        {"{\"a\":}", "expected value at line 1 column 6"},
        {"// c\n1", "expected value at line 1 column 1"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"[trux]", "expected ident at line 1 column 5"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"[-]", "invalid number at line 1 column 3"},
        {"01", "invalid number at line 1 column 2"},
        {"[01]", "invalid number at line 1 column 3"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"[1.x]", "invalid number at line 1 column 4"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[1e99999999999]", "number out of range at line 1 column 14"},
        {"\"a\\qb\"", "invalid escape at line 1 column 4"},
        {"\"\\u12\"", "invalid escape at line 1 column 6"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"{\n\"a\n\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 3 column 0"},
        {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
        {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.expected) << "input: " << c.text;
}

TEST(JsonReaderTest, EveryFailureEndsWithAPosition) {
    // Odd bytes in odd places; whatever the wording, the position must be there.
    for (std::string text : {"\"\xff\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\xef\xbb\xbf{}", "{\"a\":\"\\u"}) {
        auto message = parse_error(text);
        EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
    }
}

// 127 levels is the deepest nesting accepted; the last row of the syntax table shows 128 being
// refused at the 128th bracket.
TEST(JsonReaderTest, NestingUpToTheLimitParses) {
    std::string text = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(parse(text));
}

TEST(JsonReaderTest, TreeKeepsOrderDuplicatesAndNumberKinds) {
    std::string text = R"({"b":1,"a":[-1,18446744073709551615,18446744073709551616,-0,2.5],"b":"\u00e9\ud83d\ude00\n","c":{"d":null,"e":true}})";
    auto doc = parse(text);
    ASSERT_TRUE(doc) << doc.error().to_string();
    const auto& members = doc->root().object();
    // The repeated key "b" stays in the tree as a member of its own; refusing duplicates is left
    // to ObjectReader, and there only for fields it was asked for.
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "b");
    // The surrogate pair of escapes is joined into one four-byte UTF-8 character.
    EXPECT_EQ(members[2].value.string, "\xc3\xa9\xf0\x9f\x98\x80\n");
    const auto& numbers = members[1].value.array();
    ASSERT_EQ(numbers.size(), 5u);
    // Negative integers are Signed and 2^64 - 1 still fits Unsigned, but 2^64 fits neither and
    // becomes Float. "-0" is Float as well, because an integer could not keep its sign.
    EXPECT_EQ(numbers[0].kind, Kind::Signed);
    EXPECT_EQ(numbers[0].signed_integer, -1);
    EXPECT_EQ(numbers[1].kind, Kind::Unsigned);
    EXPECT_EQ(numbers[1].unsigned_integer, 18446744073709551615u);
    EXPECT_EQ(numbers[2].kind, Kind::Float);
    EXPECT_EQ(numbers[3].kind, Kind::Float);
    EXPECT_EQ(numbers[4].floating, 2.5);
    const auto& inner = members[3].value.object();
    ASSERT_EQ(inner.size(), 2u);
    EXPECT_EQ(inner[0].value.kind, Kind::Null);
    EXPECT_TRUE(inner[1].value.boolean);
    // Offsets of values and keys, for error positions.
    EXPECT_EQ(doc->end_of(members[3].value), text.size() - 1);
    // Searching with the start of the value picks the second "b"; adding 3 steps over the quoted
    // key to the offset just past its closing quotation mark.
    EXPECT_EQ(doc->end_of_key(members[2]), text.find(R"("b":"\u)") + 3);
    EXPECT_EQ(doc->end_of(numbers[1]), text.find(",18446744073709551616"));
}

// Parsed trees live in storage that passes from one document to the next on a thread; a
// document keeps its own whatever is parsed or freed while it lives.
TEST(JsonReaderTest, DocumentsKeepTheirTreesWhileOthersComeAndGo) {
    std::string first_text = R"({"k":[{"s":"a\tb"},{"n":-5}],"e":"\u00e9"})";
    auto first = parse(first_text);
    ASSERT_TRUE(first);
    for (int round = 0; round < 3; ++round) {
        // Each of these documents is freed at the end of its round while the first one is still
        // alive, so its storage becomes free for reuse.
        auto other = parse(R"({"x":[1,2,3],"y":"\"quoted\"","z":{"w":[[],{}]}})");
        ASSERT_TRUE(other);
        EXPECT_EQ(other->root().object()[1].value.string, "\"quoted\"");
    }
    // The tree must also outlive a move of its Document; it is read only after one more parse, so
    // storage handed over too early would show as changed values.
    Document kept = std::move(*first);
    auto later = parse(R"(["overwrite\n", {"me":"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n"}])");
    ASSERT_TRUE(later);

    auto members = kept.root().object();
    ASSERT_EQ(members.size(), 2u);
    auto items = members[0].value.array();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].object()[0].value.string, "a\tb");
    EXPECT_EQ(items[1].object()[0].key, "n");
    EXPECT_EQ(items[1].object()[0].value.signed_integer, -5);
    EXPECT_EQ(members[1].value.string, "\xc3\xa9");
}

TEST(JsonReaderTest, LargeTreesSpanManyBlocksIntact) {
    // About a megabyte of tree: far past any one block of storage.
    std::string text = "[";
    for (int i = 0; i < 20000; ++i) {
        if (i > 0) text += ',';
        text += R"({"i":)" + std::to_string(i) + R"(,"s":"\u0041)" + std::to_string(i) + R"(","a":[)" +
                std::to_string(i) + "]}";
    }
    text += "]";
    for (int round = 0; round < 2; ++round) { // the second parse reuses what the first left behind
        auto doc = parse(text);
        ASSERT_TRUE(doc);
        auto items = doc->root().array();
        ASSERT_EQ(items.size(), 20000u);
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto members = items[i].object();
            ASSERT_EQ(members.size(), 3u);
            // These assertions end the test at the first damaged item instead of reporting
            // thousands of them.
            ASSERT_EQ(members[0].value.unsigned_integer, i);
            std::string expected = "A";
            expected += std::to_string(i);
            ASSERT_EQ(members[1].value.string, expected);
            ASSERT_EQ(members[2].value.array()[0].unsigned_integer, i);
        }
    }
}

// Reads `{"v": <value>}` into a T and gives the problem's description, or "ok".
template <class T>
std::string read_as(std::string_view value) {
    // The wrapper puts 5 bytes before the value, so a value of n bytes ends at column 5 + n. That
    // is the column type errors report: null ends at 9.
    std::string text = "{\"v\":" + std::string(value) + "}";
    auto doc = parse(text);
    if (!doc) return doc.error().to_string();
    T out{};
    ObjectReader reader(*doc, doc->root(), "struct Test");
    reader.required("v", out);
    // required() does not return a failure itself; the problem is kept until finish() hands it
    // over.
    if (auto problem = reader.finish()) return problem->describe(text);
    return "ok";
}

struct FieldCase {
    // A pointer to one instantiation of read_as, which lets a single table mix target types.
    std::string (*read)(std::string_view);
    std::string value;
    std::string expected;
};

// A number of the wrong kind is an "invalid type", even 1.0 for an integer, while an integer
// outside the target's range is an "invalid value". 18446744073709551616 was already parsed as
// Float, so it falls under the first wording and is printed with the rounded digits of a double. A
// double field takes integers too. A wrong element in a sequence is reported at the element, not
// at the sequence.
TEST(JsonReaderTest, FieldTypesAreStrict) {
    const FieldCase cases[] = {
        {read_as<std::string>, "\"x\"", "ok"},
        {read_as<std::string>, "null", "invalid type: null, expected a string at line 1 column 9"},
        {read_as<std::string>, "{}", "invalid type: map, expected a string at line 1 column 7"},
        {read_as<std::string>, "[1]", "invalid type: sequence, expected a string at line 1 column 8"},
        {read_as<std::string>, "true", "invalid type: boolean `true`, expected a string at line 1 column 9"},
        {read_as<bool>, "false", "ok"},
        {read_as<bool>, "1", "invalid type: integer `1`, expected a boolean at line 1 column 6"},
        {read_as<std::uint64_t>, "18446744073709551615", "ok"},
        {read_as<std::uint64_t>, "\"x\"", "invalid type: string \"x\", expected u64 at line 1 column 8"},
        {read_as<std::uint64_t>, "-1", "invalid value: integer `-1`, expected u64 at line 1 column 7"},
        {read_as<std::uint64_t>, "1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 8"},
        {read_as<std::uint64_t>, "18446744073709551616",
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 25"},
        {read_as<std::uint16_t>, "65535", "ok"},
        {read_as<std::uint16_t>, "70000", "invalid value: integer `70000`, expected u16 at line 1 column 10"},
        {read_as<std::uint8_t>, "256", "invalid value: integer `256`, expected u8 at line 1 column 8"},
        {read_as<std::uint32_t>, "4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
        {read_as<std::int64_t>, "-9223372036854775808", "ok"},
        {read_as<std::int64_t>, "2.5", "invalid type: floating point `2.5`, expected i64 at line 1 column 8"},
        {read_as<std::int64_t>, "1e3", "invalid type: floating point `1000.0`, expected i64 at line 1 column 8"},
        {read_as<std::int64_t>, "9223372036854775808",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24"},
        {read_as<double>, "1", "ok"},
        {read_as<double>, "-3", "ok"},
        {read_as<double>, "\"1\"", "invalid type: string \"1\", expected f64 at line 1 column 8"},
        {read_as<std::vector<std::string>>, "[\"a\",\"b\"]", "ok"},
        {read_as<std::vector<std::string>>, "\"a\"", "invalid type: string \"a\", expected a sequence at line 1 column 8"},
        {read_as<std::vector<std::string>>, "[\"a\",1]", "invalid type: integer `1`, expected a string at line 1 column 11"},
        {read_as<ArrayRef>, "{}", "invalid type: map, expected a sequence at line 1 column 7"},
        {read_as<ObjectRef>, "[]", "invalid type: sequence, expected a map at line 1 column 7"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.read(c.value), c.expected) << "value: " << c.value;
}

TEST(JsonReaderTest, UnexpectedNamesFloatsAndStringsLikeSerde) {
    // Gives the wording for the root value alone, without the "expected" part or a position.
    auto name_of = [](std::string_view text) {
        auto doc = parse(text);
        return doc ? unexpected(doc->root()) : doc.error().to_string();
    };
    // Floats are written out without an exponent and whole ones get ".0", so they cannot be
    // mistaken for integers.
    EXPECT_EQ(name_of("1e20"), "floating point `100000000000000000000.0`");
    EXPECT_EQ(name_of("0.0001"), "floating point `0.0001`");
    EXPECT_EQ(name_of("-0"), "floating point `-0.0`");
    EXPECT_EQ(name_of("-12.5e-1"), "floating point `-1.25`");
    EXPECT_EQ(name_of(R"("a\"b\\c\n\u0001")"), R"(string "a\"b\\c\n\u{1}")");
}

// A reader shaped like the config file's: positions point at the value concerned.
struct ConfigLike {
    std::string name;
    std::uint16_t port = 0;
    std::optional<ArrayRef> trusted;
    std::string label = "default";
};

std::string read_config_like(std::string_view text, ConfigLike& out) {
    auto doc = parse(text);
    if (!doc) return doc.error().to_string();
    ObjectReader reader(*doc, doc->root(), "struct Config");
    // The four kinds of field differ in what they allow: required must be present, optional may be
    // absent or null, and defaulted may be absent, keeping the value already in the variable, but
    // not null. The order of the calls matters when several fields are missing: "{}" reports name,
    // the first one asked for.
    reader.required("name", out.name).required("port", out.port).optional("trusted", out.trusted).defaulted("label", out.label);
    if (auto problem = reader.finish()) return problem->describe(text);
    return "ok";
}

TEST(JsonReaderTest, ObjectReaderPresenceRules) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // A missing field is placed at the end of the object, a duplicate at the end of its second key
    // and a wrong type at the end of the value. In {"port":1,"port":2,...} the second key ends at
    // column 16. A wrong type met earlier in the text wins over a later duplicate or a missing
    // field. Keys that were not asked for are skipped, even when repeated.
    const Case cases[] = {
        {R"({"name":"x","port":1})", "ok"},
        {R"({"port":1,"name":"x","trusted":null})", "ok"},
        {R"({"x":1,"x":[{}],"name":"x","port":1,"trusted":[]})", "ok"},
        {R"({"name":"x"})", "missing field `port` at line 1 column 12"},
        {R"({})", "missing field `name` at line 1 column 2"},
        {R"({"port":1,"port":2,"name":"x"})", "duplicate field `port` at line 1 column 16"},
        {R"({"port":"1","port":2})", "invalid type: string \"1\", expected u16 at line 1 column 11"},
        {R"({"name":"x","port":1,"label":null})", "invalid type: null, expected a string at line 1 column 33"},
        {"{\"name\":\"x\",\n\"port\":70000}", "invalid value: integer `70000`, expected u16 at line 2 column 12"},
        {R"([1])", "invalid type: sequence, expected struct Config at line 1 column 3"},
        {R"({"name":"x","port":1,"trusted":{}})", "invalid type: map, expected a sequence at line 1 column 33"},
    };
    for (const auto& c : cases) {
        ConfigLike out;
        EXPECT_EQ(read_config_like(c.text, out), c.expected) << "input: " << c.text;
    }

    ConfigLike out;
    ASSERT_EQ(read_config_like(R"({"name":"n","port":8,"label":"l","trusted":[{"a":1}]})", out), "ok");
    EXPECT_EQ(out.name, "n");
    EXPECT_EQ(out.port, 8);
    EXPECT_EQ(out.label, "l");
    ASSERT_TRUE(out.trusted);
    EXPECT_EQ(out.trusted->items.size(), 1u);

    // With the field absent, label must keep its member initialiser and trusted must stay empty.
    ConfigLike defaults;
    ASSERT_EQ(read_config_like(R"({"name":"n","port":8})", defaults), "ok");
    EXPECT_EQ(defaults.label, "default");
    EXPECT_FALSE(defaults.trusted);
}

TEST(JsonReaderTest, FixedOffsetPlacesEveryProblemThere) {
    std::string text = R"({"a":"x"}  )";
    auto doc = parse(text);
    ASSERT_TRUE(doc);
    std::uint64_t a = 0;
    // The optional fourth argument replaces the positions of single values. The root ends at
    // offset 9, so the error is reported at column 9, although the string "x" itself ends at
    // column 8 and the text goes on for two more spaces.
    ObjectReader reader(*doc, doc->root(), "struct T", doc->end_of(doc->root()));
    reader.required("a", a);
    auto problem = reader.finish();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->describe(text), "invalid type: string \"x\", expected u64 at line 1 column 9");
}

} // namespace
} // namespace corvane::json
