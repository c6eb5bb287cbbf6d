/*
 * Checks how JSON text becomes a ClientMsg and how packed binary records become MotionCmd values.
 * decode_client_msg returns either a message or an error, so the tables of good input compare the
 * decoded variant and the tables of bad input compare the complete error text, position included.
 * Further cases cover members no message uses, the ceiling on the number of values, and the names
 * given to macro steps. decode_motion takes another path: it reports no error and passes each
 * record it recognises to a callback.
 */
#include "protocol/protocol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

namespace ms = macro_step;

// One accepted input with the exact message it must produce. The expected value is held as the
// variant, so a row states both the alternative and its fields.
struct DecodeCase {
    std::string text;
    ClientMsg expected;
};

// Each row is decoded and compared as a whole. The rows show what the decoder tolerates: members
// in any order, an integer where a double is wanted, whitespace around the object, and unknown
// members even when repeated. An optional field given as null decodes like one left out, as
// `"id":null` and a missing `id` both do for click.
TEST(ProtocolDecodeTest, EveryKindDecodes) {
    // Several rows sit on an edge on purpose: 4294967295 is the largest u32 and
    // 18446744073709551615 the largest u64, and both must survive without rounding or wrapping.
    // The row with `no_such_act` shows that action names are not checked at this stage, so whoever
    // consumes the message must handle unknown ones. A macro_run without a name gets an empty one.
    const DecodeCase cases[] = {
        {R"({"t":"hello","proto":1,"device_id":"d1","device_name":"Phone"})", Hello{1, "d1", "Phone", std::nullopt}},
        {R"({"token":"tok","device_name":"P","t":"hello","device_id":"d","proto":4294967295})",
         Hello{4294967295u, "d", "P", "tok"}},
        {R"({"t":"hello","proto":1,"device_id":"d","device_name":"P","token":null})", Hello{1, "d", "P", std::nullopt}},
        {R"({"t":"pair_request","pin":"0042","device_id":"d","device_name":"P"})", PairRequest{"0042", "d", "P"}},
        {R"({"t":"click","btn":"l","id":7})", Click{Btn::L, 7}},
        {R"({"t":"click","btn":"l"})", Click{Btn::L, std::nullopt}},
        {R"({"t":"click","btn":"r","id":null})", Click{Btn::R, std::nullopt}},
        {R"({"t":"button","btn":"m","dir":"up","id":18446744073709551615})", Button{Btn::M, Dir::Up, 18446744073709551615u}},
        {R"({"t":"button","dir":"down","btn":"l"})", Button{Btn::L, Dir::Down, std::nullopt}},
        {R"({"t":"move_abs","x":1,"y":0.5})", MoveAbs{1.0, 0.5, std::nullopt}},
        {R"({"t":"move_abs","x":-0.25,"y":1e0,"id":2})", MoveAbs{-0.25, 1.0, 2}},
        {R"({"t":"key_text","text":"h\u00e9 \ud83d\ude00\n"})", KeyText{"h\xc3\xa9 \xf0\x9f\x98\x80\n", std::nullopt}},
        {R"({"t":"key_combo","mods":[],"key":"c"})", KeyCombo{{}, "c", std::nullopt}},
        {R"({"t":"key_combo","mods":["ctrl","shift"],"key":"t","id":3})", KeyCombo{{"ctrl", "shift"}, "t", 3}},
        {R"({"t":"media","act":"vol_set","value":-5,"id":1})", Media{"vol_set", -5, 1}},
        {R"({"t":"media","act":"no_such_act"})", Media{"no_such_act", std::nullopt, std::nullopt}},
        {R"({"t":"power","act":"lock","id":4})", Power{"lock", 4}},
        {R"({"t":"ping","id":7})", Ping{7}},
        {R"({"id":7,"t":"ping"})", Ping{7}},
        {R"({"t":"ping","id":1,"extra":[1,2],"extra":{"t":5}})", Ping{1}},
        {"\n {\"t\" : \"ping\" , \"id\" : 9 } \r\n", Ping{9}},
        {R"({"t":"clip_get","id":5})", ClipGet{5}},
        {R"({"t":"clip_set","text":"","id":5})", ClipSet{"", 5}},
        {R"({"t":"clip_set_image","png_base64":"iVBORw0=","id":6})", ClipSetImage{"iVBORw0=", 6}},
        {R"({"t":"clip_watch","on":true,"id":8})", ClipWatch{true, 8}},
        {R"({"t":"apps_list","id":0})", AppsList{0}},
        {R"({"t":"macro_run","steps":[],"id":3})", MacroRun{"", {}, 3}},
        {R"({"t":"macro_run","name":"all","id":4,"steps":[)"
         R"({"k":"shortcut","key":"c"},{"mods":["win"],"key":"r","k":"shortcut"},{"k":"text","text":"hi"},)"
         R"({"k":"delay","ms":250},{"k":"url","url":"https://x.test/"},{"k":"app","app":"notepad"},)"
         R"({"k":"media","act":"vol_set","value":30},{"k":"media","act":"mute","value":null},{"k":"shell","cmd":"dir","x":1}]})",
         MacroRun{"all",
                  {ms::Shortcut{{}, "c"}, ms::Shortcut{{"win"}, "r"}, ms::Text{"hi"}, ms::Delay{250},
                   ms::Url{"https://x.test/"}, ms::App{"notepad"}, ms::Media{"vol_set", 30},
                   ms::Media{"mute", std::nullopt}, ms::Shell{"dir"}},
                  4}},
    };
    for (const auto& c : cases) {
        auto msg = decode_client_msg(c.text);
        // Stops the test here because the lines below dereference the result. The text after `<<`
        // is evaluated only on failure, which is the one time error() may be read.
        ASSERT_TRUE(msg) << c.text << "\n" << msg.error().to_string();
        // Comparing the indices first makes a wrong message kind show up as two differing numbers;
        // the equality below can only say that something differs.
        EXPECT_EQ(msg->index(), c.expected.index()) << c.text;
        EXPECT_TRUE(*msg == c.expected) << c.text;
    }
}

// One refused input with the whole error string, position included. Rewording a message or moving
// the point where it is raised changes these rows.
struct FailureCase {
    std::string text;
    std::string expected;
};

// Problems of meaning, such as a missing, duplicate or mistyped field, are placed at the closing
// character of the outermost value, not at the field. `{"t":"ping"}` is 12 characters long, so its
// missing `id` is reported at column 12. A bad step inside a macro follows the same rule: the -1
// delay is reported at column 80, the end of the message, although the step itself ends at column
// 71.
TEST(ProtocolDecodeTest, FailuresAreDescribedAtTheEndOfTheMessage) {
    // The order of the names is part of the expected text, so a new message kind has to be added
    // here at the position where the decoder lists it.
    const std::string all_kinds =
        "`hello`, `pair_request`, `click`, `button`, `move_abs`, `key_text`, `key_combo`, `media`, `power`, "
        "`ping`, `clip_get`, `clip_set`, `clip_set_image`, `clip_watch`, `apps_list`, `macro_run`";
    const std::string all_steps = "`shortcut`, `text`, `delay`, `url`, `app`, `media`, `shell`";
    // The wording separates two failures: "invalid type" when the JSON kind is wrong, as with the
    // string "7" for an id, and "invalid value" when the kind fits but the number does not, as
    // with -7 for a u64. The range rows go one past the limit: 4294967296 for u32 and
    // 9223372036854775808 for i64. The null row for a macro's name shows that a field which may be
    // omitted does not necessarily accept null.
    const FailureCase cases[] = {
        // The tag.
        {R"({"t":"ping"})", "missing field `id` at line 1 column 12"},
        {R"({"id":1})", "missing field `t` at line 1 column 8"},
        {R"({"t":"jump","id":1})", "unknown variant `jump`, expected one of " + all_kinds + " at line 1 column 19"},
        {R"({"t":"Ping","id":1})", "unknown variant `Ping`, expected one of " + all_kinds + " at line 1 column 19"},
        {R"({"t":2,"id":1})", "invalid type: integer `2`, expected variant identifier at line 1 column 14"},
        {R"({"t":"ping","id":1,"t":"ping"})", "duplicate field `t` at line 1 column 30"},
        {R"(["ping",1])", "invalid type: sequence, expected internally tagged enum ClientMsg at line 1 column 10"},
        {R"("ping")", "invalid type: string \"ping\", expected internally tagged enum ClientMsg at line 1 column 6"},
        // Fields: presence, duplicates, types and ranges.
        {R"({"t":"ping","id":1,"id":2})", "duplicate field `id` at line 1 column 26"},
        {R"({"t":"ping","id":null})", "invalid type: null, expected u64 at line 1 column 22"},
        {R"({"t":"ping","id":"7"})", "invalid type: string \"7\", expected u64 at line 1 column 21"},
        {R"({"t":"ping","id":-7})", "invalid value: integer `-7`, expected u64 at line 1 column 20"},
        {R"({"t":"click","btn":"l","id":1.5})", "invalid type: floating point `1.5`, expected u64 at line 1 column 32"},
        {R"({"t":"click","btn":"L"})", "unknown variant `L`, expected one of `l`, `m`, `r` at line 1 column 23"},
        {R"({"t":"click","btn":1})", "invalid type: integer `1`, expected one of `l`, `m`, `r` at line 1 column 21"},
        {R"({"t":"click"})", "missing field `btn` at line 1 column 13"},
        {R"({"t":"button","btn":"l","dir":"UP"})", "unknown variant `UP`, expected one of `down`, `up` at line 1 column 35"},
        {R"({"t":"move_abs","x":"0.5","y":0})", "invalid type: string \"0.5\", expected f64 at line 1 column 32"},
        {R"({"t":"key_combo","key":"c"})", "missing field `mods` at line 1 column 27"},
        {R"({"t":"key_combo","mods":"ctrl","key":"c"})", "invalid type: string \"ctrl\", expected a sequence at line 1 column 41"},
        {R"({"t":"key_combo","mods":[1],"key":"c"})", "invalid type: integer `1`, expected a string at line 1 column 38"},
        {R"({"t":"media","act":"vol_set","value":2.5})", "invalid type: floating point `2.5`, expected i64 at line 1 column 41"},
        {R"({"t":"media","act":"vol_set","value":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 57"},
        {R"({"t":"clip_watch","on":1,"id":1})", "invalid type: integer `1`, expected a boolean at line 1 column 32"},
        {R"({"t":"hello","proto":-1,"device_id":"d","device_name":"n"})",
         "invalid value: integer `-1`, expected u32 at line 1 column 58"},
        {R"({"t":"hello","proto":4294967296,"device_id":"d","device_name":"n"})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 66"},
        {R"({"t":"pair_request","pin":1234,"device_id":"d","device_name":"n"})",
         "invalid type: integer `1234`, expected a string at line 1 column 65"},
        // Macro steps: one bad step rejects the whole message.
        {R"({"t":"macro_run","steps":{},"id":1})", "invalid type: map, expected a sequence at line 1 column 35"},
        {R"({"t":"macro_run","name":null,"steps":[],"id":1})", "invalid type: null, expected a string at line 1 column 47"},
        {R"({"t":"macro_run","steps":[{"k":"text","text":"a"},{"k":"delay","ms":-1}],"id":1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 80"},
        {R"({"t":"macro_run","steps":[{"k":"sleep"}],"id":1})",
         "unknown variant `sleep`, expected one of " + all_steps + " at line 1 column 48"},
        {R"({"t":"macro_run","steps":[{"key":"c"}],"id":1})", "missing field `k` at line 1 column 46"},
        {R"({"t":"macro_run","steps":[{"k":"shortcut"}],"id":1})", "missing field `key` at line 1 column 51"},
        {R"({"t":"macro_run","steps":["text"],"id":1})",
         "invalid type: string \"text\", expected internally tagged enum MacroStep at line 1 column 41"},
        {R"({"t":"macro_run","steps":[{"k":"url","url":"a","url":"b"}],"id":1})",
         "duplicate field `url` at line 1 column 66"},
        {R"({"t":"macro_run","steps":[]})", "missing field `id` at line 1 column 28"},
        // Syntax errors are placed where they are found; whitespace after the object is not counted.
        {R"({"t":"ping",)", "EOF while parsing a value at line 1 column 12"},
        {R"({"t":"ping","id":1} x)", "trailing characters at line 1 column 21"},
        {R"({"t":"ping","id":01})", "invalid number at line 1 column 19"},
        {"{\"t\":\"ping\"}  \n ", "missing field `id` at line 1 column 12"},
        {"{\n  \"t\": \"ping\"\n}", "missing field `id` at line 3 column 1"},
    };
    for (const auto& c : cases) {
        auto msg = decode_client_msg(c.text);
        // error() may only be read when there is no value, so an input that decodes by mistake has
        // to end the test before the next line.
        ASSERT_FALSE(msg) << c.text;
        EXPECT_EQ(msg.error().to_string(), c.expected) << c.text;
    }
}

// Skipping a member must not mean skipping its syntax. The cases put an unused member in front of
// the real ones and then check that the message decodes, that later errors keep their columns, and
// that malformed text inside the unused member is still refused.
TEST(ProtocolDecodeTest, WhatNoMessageReadsIsNotBuiltButStillChecked) {
    // Unknown members, however large or deep, are skipped; problems keep their places.
    std::string big(200'000, 'x');
    // The unused member mixes an array, an object and a string of 200,000 characters, and it comes
    // before the tag, so the decoder has to get past it before it knows the message kind.
    auto with_junk = decode_client_msg(R"({"junk":{"a":[1,2,{"b":")" + big + R"("}]},"t":"ping","id":3})");
    ASSERT_TRUE(with_junk) << with_junk.error().to_string();
    EXPECT_EQ(*with_junk, ClientMsg(Ping{3}));
    // Column 36 is the full length of this text, so the skipped array still counts towards the
    // position.
    EXPECT_EQ(decode_client_msg(R"({"junk":[1,2,3],"t":"ping","id":"3"})").error().to_string(),
              R"(invalid type: string "3", expected u64 at line 1 column 36)");
    // A syntax error is placed where it is met: column 14 is the `]` that follows the stray comma,
    // well before the end of the object.
    EXPECT_EQ(decode_client_msg(R"({"junk":[1,2,],"t":"ping","id":3})").error().to_string(),
              "trailing comma at line 1 column 14");
    // A top-level array is refused for its type, but only at its closing bracket, column 7, and so
    // after it has been read through.
    EXPECT_EQ(decode_client_msg("[0,0,0]").error().to_string(),
              "invalid type: sequence, expected internally tagged enum ClientMsg at line 1 column 7");
}

// The limit applies to the whole message, not to one array. As many steps as there are values
// allowed must exceed it, because the message also carries `t` and `id` and each step has members
// of its own.
TEST(ProtocolDecodeTest, AMessageOfTooManyValuesIsRefused) {
    std::string steps;
    for (std::size_t i = 0; i < client_msg_max_values; ++i) steps += R"({"k":"delay","ms":1},)";
    // Drops the comma after the last step. With it the text would be malformed, and a syntax error
    // could stand in for the refusal this test is about.
    steps.pop_back();
    auto refused = decode_client_msg(R"({"t":"macro_run","id":1,"steps":[)" + steps + "]}");
    ASSERT_FALSE(refused);
    // Only the start is compared, since the column depends on the value at which the count passes
    // the limit.
    EXPECT_TRUE(refused.error().to_string().starts_with("too many values (at most 10000) at line 1 column"))
        << refused.error().to_string();
    // A macro of a few hundred steps is nowhere near it.
    std::string few;
    // 500 steps of one object and two members come to about 1,500 values, far below 10,000.
    for (int i = 0; i < 500; ++i) few += R"({"k":"delay","ms":1},)";
    few.pop_back();
    EXPECT_TRUE(decode_client_msg(R"({"t":"macro_run","id":1,"steps":[)" + few + "]}"));
}

// Guards the link between a step's place in the variant and its name. Reordering the alternatives
// or the names on one side only would label steps wrongly while still compiling.
TEST(ProtocolDecodeTest, StepKindNamesFollowTheVariantOrder) {
    const std::vector<MacroStep> steps = {ms::Shortcut{}, ms::Text{}, ms::Delay{}, ms::Url{},
                                          ms::App{},      ms::Media{}, ms::Shell{}};
    std::vector<std::string_view> names;
    for (const auto& step : steps) names.push_back(step_kind_name(step));
    EXPECT_EQ(names, (std::vector<std::string_view>{"shortcut", "text", "delay", "url", "app", "media", "shell"}));
}

// Gathers what the callback receives into a vector, so order and number of records can be compared
// in one go. The explicit span picks the byte overload; the text overload is exercised separately
// at the end of the next test.
std::vector<MotionCmd> motion_of(const std::vector<unsigned char>& bytes) {
    std::vector<MotionCmd> out;
    decode_motion(std::span<const unsigned char>(bytes), [&](const MotionCmd& cmd) { out.push_back(cmd); });
    return out;
}

// A record is five bytes: a kind, then two signed 16-bit numbers with the low byte first. An
// unknown kind still takes up its five bytes, which keeps the following records aligned, and fewer
// than five bytes at the end are dropped.
TEST(ProtocolMotionTest, RecordsDecodeInOrderSkippingUnknownKindsAndRaggedTails) {
    using K = MotionCmd::Kind;
    struct Case {
        std::vector<unsigned char> bytes;
        std::vector<MotionCmd> expected;
    };
    // In the third row `10, 0` is 0x000A, or 10, and `0xfd, 0xff` is 0xFFFD, or -3; the next five
    // bytes give a scroll of 0 and 1, and the last two bytes are ignored. The fifth row passes
    // over kinds 3 and 255, then reads 0x7FFF and 0x8000 as the extremes 32767 and -32768.
    const Case cases[] = {
        {{}, {}},
        {{1, 10, 0, 0}, {}},
        {{1, 10, 0, 0xfd, 0xff, 2, 0, 0, 1, 0, 0xaa, 0xbb}, {{K::MoveRel, 10, -3}, {K::Scroll, 0, 1}}},
        {{0, 1, 1, 1, 1, 1, 5, 0, 6, 0}, {{K::MoveRel, 5, 6}}},
        {{3, 1, 1, 1, 1, 255, 1, 1, 1, 1, 2, 0xff, 0x7f, 0x00, 0x80}, {{K::Scroll, 32767, -32768}}},
        {{2, 0xff, 0xff, 0x01, 0x00, 1}, {{K::Scroll, -1, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(motion_of(c.bytes), c.expected);

    // The length is given because the literal contains zero bytes; without it the string would end
    // after two characters, too short for a record.
    std::string frame("\x01\x02\x00\x03\x00", 5);
    std::vector<MotionCmd> from_text;
    decode_motion(std::string_view(frame), [&](const MotionCmd& cmd) { from_text.push_back(cmd); });
    EXPECT_EQ(from_text, (std::vector<MotionCmd>{{K::MoveRel, 2, 3}}));
}

} // namespace
} // namespace corvane
