#include "protocol/protocol.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace corvane {
namespace {

namespace sm = server_msg;

// The expected text is compared exactly, so member order and the absence of spaces are part of
// each row.
struct EncodeCase {
    ServerMsg msg;
    std::string expected;
};

// An empty optional is written in one of two ways, depending on the field. In welcome,
// `focused_app`, `volume` and `mac` stay as null, while `focused_bundle` is left out; `bundle` and
// the clipboard's `text` are left out as well. An empty string is not an empty optional: a
// clipboard holding "" still writes `"text":""`. The numeric rows reach the largest u64 and the
// smallest i64.
TEST(ProtocolEncodeTest, EveryKindEncodesExactly) {
    const EncodeCase cases[] = {
        {sm::Welcome{"id-1", "Desk", "windows", "0.1.0", "Notepad", std::nullopt, 56, {"input", "media"}, "0A:1B:2C:3D:4E:5F"},
         R"({"t":"welcome","server_id":"id-1","server_name":"Desk","os":"windows","ver":"0.1.0","focused_app":"Notepad",)"
         R"("volume":56,"caps":["input","media"],"mac":"0A:1B:2C:3D:4E:5F"})"},
        {sm::Welcome{"i", "n", "windows", "0.1.0", std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt},
         R"({"t":"welcome","server_id":"i","server_name":"n","os":"windows","ver":"0.1.0","focused_app":null,)"
         R"("volume":null,"caps":[],"mac":null})"},
        {sm::Welcome{"i", "n", "windows", "0.1.0", "A", "com.a", -1, {"x"}, std::nullopt},
         R"({"t":"welcome","server_id":"i","server_name":"n","os":"windows","ver":"0.1.0","focused_app":"A",)"
         R"("focused_bundle":"com.a","volume":-1,"caps":["x"],"mac":null})"},
        {sm::ApprovalPending{"Desk"}, R"({"t":"approval_pending","server_name":"Desk"})"},
        {sm::PairRequired{"id-1"}, R"({"t":"pair_required","server_id":"id-1"})"},
        {sm::PairOk{"abc"}, R"({"t":"pair_ok","token":"abc"})"},
        {sm::PairFail{"wrong_pin", 255}, R"({"t":"pair_fail","reason":"wrong_pin","attempts_left":255})"},
        {sm::Ack{17}, R"({"t":"ack","id":17})"},
        {sm::Ack{std::numeric_limits<std::uint64_t>::max()}, R"({"t":"ack","id":18446744073709551615})"},
        {sm::Nack{4, "timeout", "no result from injector"},
         R"({"t":"nack","id":4,"code":"timeout","msg":"no result from injector"})"},
        {sm::Pong{0}, R"({"t":"pong","id":0})"},
        {sm::Focus{"Notepad", std::nullopt}, R"({"t":"focus","app":"Notepad"})"},
        {sm::Focus{"Notepad", "np"}, R"({"t":"focus","app":"Notepad","bundle":"np"})"},
        {sm::Volume{56}, R"({"t":"volume","value":56})"},
        {sm::Volume{std::numeric_limits<std::int64_t>::min()}, R"({"t":"volume","value":-9223372036854775808})"},
        {sm::Error{"unauthorized", "pair first"}, R"({"t":"error","code":"unauthorized","msg":"pair first"})"},
        {sm::Apps{{{"A", "a.exe"}, {"C", std::nullopt}}}, R"({"t":"apps","apps":[{"name":"A","bundle":"a.exe"},{"name":"C"}]})"},
        {sm::Apps{}, R"({"t":"apps","apps":[]})"},
        {sm::Clipboard{std::nullopt, false}, R"({"t":"clipboard","concealed":false})"},
        {sm::Clipboard{std::nullopt, true}, R"({"t":"clipboard","concealed":true})"},
        {sm::Clipboard{"", false}, R"({"t":"clipboard","text":"","concealed":false})"},
        {sm::MacroProgress{9, 0, 3, "running"}, R"({"t":"macro_progress","id":9,"step":0,"total":3,"state":"running"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode(c.msg), c.expected);
}

// Existing content stays and no separator is added, so a caller that reuses a buffer must clear
// it, and one that joins messages must divide them itself.
TEST(ProtocolEncodeTest, EncodeToAppendsToTheBuffer) {
    std::string out = "x";
    encode_to(out, sm::Ack{1});
    encode_to(out, sm::Pong{2});
    EXPECT_EQ(out, R"(x{"t":"ack","id":1}{"t":"pong","id":2})");
}

TEST(ProtocolEncodeTest, StringsEscapeOnlyWhatJsonRequires) {
    std::string text = "q\" b\\ n\n r\r t\t b\b f\f \x01\x1f\x7f / \xc3\xa9 \xf0\x9f\x98\x80";
    // Added on its own because a zero inside the literal would end the string there, and nothing
    // after it would be tested.
    text += '\0';
    EXPECT_EQ(encode(sm::Error{"c", text}),
              "{\"t\":\"error\",\"code\":\"c\",\"msg\":\"q\\\" b\\\\ n\\n r\\r t\\t b\\b f\\f \\u0001\\u001f\x7f / "
              "\xc3\xa9 \xf0\x9f\x98\x80\\u0000\"}");
}

// Reading the output with an independent parser shows that the escapes mean what they should,
// which a comparison with hand-written text cannot. A value such as `"}{"t":"ack"` would break out
// of its string if one quote went unescaped.
TEST(ProtocolEncodeTest, HostileStringsRoundTripThroughAnotherReader) {
    std::string all_controls;
    for (char c = 0; c < 0x20; ++c) all_controls += c;
    const std::string hostile[] = {
        "", "\"", "\\", "\\\"", "\"}{\"t\":\"ack\"", "line\nbreak\r\n", all_controls,
        "\xf0\x9f\x98\x80\xe2\x9c\x93 caf\xc3\xa9", "\\u0041", std::string(300, '"'), "</script>",
    };
    for (const auto& s : hostile) {
        // The same string goes through four message shapes, covering plain fields, optional fields
        // and entries nested in an array.
        for (const ServerMsg& msg : {ServerMsg{sm::Nack{1, s, s}}, ServerMsg{sm::Clipboard{s, false}},
                                     ServerMsg{sm::Focus{s, s}}, ServerMsg{sm::Apps{{{s, s}}}}}) {
            std::string text = encode(msg);
            boost::system::error_code ec;
            auto value = boost::json::parse(text, ec);
            ASSERT_FALSE(ec) << text;
            const auto& object = value.as_object();
            std::string got;
            // Each of the four shapes has a different member, so the first one found tells which
            // message this is; apps is what remains. A shape added to the loop above needs its own
            // branch here.
            if (auto* m = object.if_contains("msg")) got = std::string(m->as_string());
            else if (auto* t = object.if_contains("text")) got = std::string(t->as_string());
            else if (auto* a = object.if_contains("app")) got = std::string(a->as_string());
            else got = std::string(object.at("apps").as_array().at(0).as_object().at("name").as_string());
            EXPECT_EQ(got, s) << text;
            // Raw newlines must have become escapes; the value itself may contain them, as two of
            // the strings do.
            EXPECT_EQ(text.find('\n'), std::string::npos) << "output must stay on one line";
        }
    }
}

// A phone drops a whole text frame that is not UTF-8, so whatever the desktop hands over (a file
// name in Latin-1, a title cut inside a character) goes out well formed: each ill-formed stretch
// as one U+FFFD, everything else unchanged.
TEST(ProtocolEncodeTest, IllFormedTextGoesOutAsReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string desktop_text;
        std::string on_the_wire;
    };
    const Case cases[] = {
        {"caf\xE9", "caf" + fffd},
        {"caf\xE9 \"x\"", "caf" + fffd + " \\\"x\\\""},
        {"\xED\xA0\x80 lone surrogate", fffd + fffd + fffd + " lone surrogate"},
        {"cut \xE2\x82", "cut " + fffd},
        {"\xC0\xAF\n", fffd + fffd + "\\n"},
        {"\xE0\x80\xAF overlong", fffd + fffd + fffd + " overlong"},
        {"\xF0\x80\x80\xAF overlong", fffd + fffd + fffd + fffd + " overlong"},
        {"\xF5\x80\x80\x80 beyond", fffd + fffd + fffd + fffd + " beyond"},
        {"ok \xC3\xA9 \xF0\x9F\x98\x80", "ok \xC3\xA9 \xF0\x9F\x98\x80"},
        {"\xFF\xFE", fffd + fffd},
    };
    for (const auto& [desktop_text, on_the_wire] : cases) {
        EXPECT_EQ(encode(sm::Focus{desktop_text, desktop_text}),
                  R"({"t":"focus","app":")" + on_the_wire + R"(","bundle":")" + on_the_wire + R"("})");
        EXPECT_EQ(encode(sm::Apps{{{desktop_text, desktop_text}}}),
                  R"({"t":"apps","apps":[{"name":")" + on_the_wire + R"(","bundle":")" + on_the_wire + R"("}]})");
        EXPECT_EQ(encode(sm::Welcome{"i", "n", "linux", "v", desktop_text, desktop_text, std::nullopt, {}, std::nullopt}),
                  R"({"t":"welcome","server_id":"i","server_name":"n","os":"linux","ver":"v","focused_app":")" +
                      on_the_wire + R"(","focused_bundle":")" + on_the_wire + R"(","volume":null,"caps":[],"mac":null})");
    }
}

// The order counts as well: the shell entry comes last, after an otherwise unchanged list.
TEST(ProtocolEncodeTest, CapsListShellOnlyWhenEnabled) {
    const std::vector<std::string> base = {"input", "media", "power", "focus", "macros", "apps", "clipboard"};
    EXPECT_EQ(server_caps(false), base);
    auto with_shell = base;
    with_shell.push_back("macro_shell");
    EXPECT_EQ(server_caps(true), with_shell);
}

} // namespace
} // namespace corvane
