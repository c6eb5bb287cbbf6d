// Decoding of client messages: tagged JSON objects, strict field types, one failure rejects all.
#include "json/reader.hpp"
#include "protocol/protocol.hpp"

#include <algorithm>
#include <array>

namespace corvane {

using json::Document;
using json::ObjectReader;
using json::Problem;
using json::Value;

namespace {

constexpr std::array<std::string_view, 16> client_kinds = {
    "hello",    "pair_request", "click",    "button",         "move_abs",   "key_text",  "key_combo", "media",
    "power",    "ping",         "clip_get", "clip_set",       "clip_set_image", "clip_watch", "apps_list", "macro_run"};
constexpr std::array<std::string_view, 7> step_kinds = {"shortcut", "text", "delay", "url", "app", "media", "shell"};

static_assert(client_kinds.size() == std::variant_size_v<ClientMsg>);
static_assert(step_kinds.size() == std::variant_size_v<MacroStep>);

// "one of `a`, `b`, `c`", as unknown-variant problems list the names.
template <std::size_t N>
std::string one_of(const std::array<std::string_view, N>& names) {
    std::string out = "one of ";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

// Index of `value` in `names`, or a problem naming what was expected.
template <std::size_t N>
std::optional<Problem> read_name(const Document& doc, const Value& value, const std::array<std::string_view, N>& names,
                                 std::size_t& index) {
    if (value.kind != json::Kind::String) return json::invalid_type(doc, value, one_of(names));
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == value.string) {
            index = i;
            return std::nullopt;
        }
    }
    return Problem{"unknown variant `" + std::string(value.string) + "`, expected " + one_of(names), doc.end_of(value)};
}

// Finds the tag member of a tagged object, anywhere among its members, and names its kind.
template <std::size_t N>
std::optional<Problem> read_tag(const Document& doc, const Value& object, std::string_view tag,
                                const std::array<std::string_view, N>& names, std::string_view enum_name,
                                std::size_t& index) {
    if (object.kind != json::Kind::Object)
        return json::invalid_type(doc, object, "internally tagged enum " + std::string(enum_name));
    bool found = false;
    for (const json::Member& member : object.object()) {
        if (member.key != tag) continue;
        if (found) return Problem{"duplicate field `" + std::string(tag) + "`", doc.end_of_key(member)};
        found = true;
        if (member.value.kind != json::Kind::String)
            return json::invalid_type(doc, member.value, "variant identifier");
        if (auto problem = read_name(doc, member.value, names, index)) return problem;
    }
    if (!found) return Problem{"missing field `" + std::string(tag) + "`", doc.end_of(object)};
    return std::nullopt;
}

} // namespace

namespace json {
// An enumeration read by its wire name; `names` lists them in the enumerators' order.
template <class Enum, const auto& names>
struct NamedFieldType {
    static std::optional<Problem> read(const Document& doc, const Value& v, Enum& out) {
        std::size_t index = 0;
        if (auto problem = read_name(doc, v, names, index)) return problem;
        out = static_cast<Enum>(index);
        return std::nullopt;
    }
};
template <> struct FieldType<Btn> : NamedFieldType<Btn, btn_names> {};
template <> struct FieldType<Dir> : NamedFieldType<Dir, dir_names> {};
template <>
struct FieldType<std::vector<MacroStep>> {
    static std::optional<Problem> read(const Document& doc, const Value& v, std::vector<MacroStep>& out);
};
} // namespace json

namespace {

// The fields of each kind, in declaration order.
void bind(ObjectReader& r, Hello& m) {
    r.required("proto", m.proto).required("device_id", m.device_id).required("device_name", m.device_name);
    r.optional("token", m.token);
}
void bind(ObjectReader& r, PairRequest& m) {
    r.required("pin", m.pin).required("device_id", m.device_id).required("device_name", m.device_name);
}
void bind(ObjectReader& r, Click& m) { r.required("btn", m.btn).optional("id", m.id); }
void bind(ObjectReader& r, Button& m) { r.required("btn", m.btn).required("dir", m.dir).optional("id", m.id); }
void bind(ObjectReader& r, MoveAbs& m) { r.required("x", m.x).required("y", m.y).optional("id", m.id); }
void bind(ObjectReader& r, KeyText& m) { r.required("text", m.text).optional("id", m.id); }
void bind(ObjectReader& r, KeyCombo& m) { r.required("mods", m.mods).required("key", m.key).optional("id", m.id); }
void bind(ObjectReader& r, Media& m) { r.required("act", m.act).optional("value", m.value).optional("id", m.id); }
void bind(ObjectReader& r, Power& m) { r.required("act", m.act).optional("id", m.id); }
void bind(ObjectReader& r, Ping& m) { r.required("id", m.id); }
void bind(ObjectReader& r, ClipGet& m) { r.required("id", m.id); }
void bind(ObjectReader& r, ClipSet& m) { r.required("text", m.text).required("id", m.id); }
void bind(ObjectReader& r, ClipSetImage& m) { r.required("png_base64", m.png_base64).required("id", m.id); }
void bind(ObjectReader& r, ClipWatch& m) { r.required("on", m.on).required("id", m.id); }
void bind(ObjectReader& r, AppsList& m) { r.required("id", m.id); }
void bind(ObjectReader& r, MacroRun& m) { r.defaulted("name", m.name).required("steps", m.steps).required("id", m.id); }

void bind(ObjectReader& r, macro_step::Shortcut& m) { r.defaulted("mods", m.mods).required("key", m.key); }
void bind(ObjectReader& r, macro_step::Text& m) { r.required("text", m.text); }
void bind(ObjectReader& r, macro_step::Delay& m) { r.required("ms", m.ms); }
void bind(ObjectReader& r, macro_step::Url& m) { r.required("url", m.url); }
void bind(ObjectReader& r, macro_step::App& m) { r.required("app", m.app); }
void bind(ObjectReader& r, macro_step::Media& m) { r.required("act", m.act).optional("value", m.value); }
void bind(ObjectReader& r, macro_step::Shell& m) { r.required("cmd", m.cmd); }

template <class Variant>
using KindReader = std::optional<Problem> (*)(const Document&, const Value&, std::optional<std::size_t>, Variant&);

template <class Variant, std::size_t I>
std::optional<Problem> read_kind(const Document& doc, const Value& object, std::optional<std::size_t> at, Variant& out) {
    std::variant_alternative_t<I, Variant> msg{};
    ObjectReader reader(doc, object, "a map", at);
    bind(reader, msg);
    if (auto problem = reader.finish()) return problem;
    out.template emplace<I>(std::move(msg));
    return std::nullopt;
}

template <class Variant, std::size_t... I>
constexpr auto kind_readers(std::index_sequence<I...>) {
    return std::array<KindReader<Variant>, sizeof...(I)>{&read_kind<Variant, I>...};
}

// Reads one tagged object of `Variant`'s kinds.
template <class Variant, std::size_t N>
std::optional<Problem> read_tagged(const Document& doc, const Value& object, std::string_view tag,
                                   const std::array<std::string_view, N>& names, std::string_view enum_name,
                                   std::optional<std::size_t> at, Variant& out) {
    static constexpr auto readers = kind_readers<Variant>(std::make_index_sequence<N>{});
    std::size_t index = 0;
    if (auto problem = read_tag(doc, object, tag, names, enum_name, index)) return problem;
    return readers[index](doc, object, at, out);
}

// Every member name a client message has; others are not built (a phone may send anything).
bool read_by_some_message(std::string_view key) {
    static constexpr std::array<std::string_view, 20> names = {
        "t",  "proto", "device_id", "device_name", "token", "pin", "btn",        "dir",  "id",    "x",
        "y",  "text",  "mods",      "key",         "act",   "value", "on",       "png_base64", "name", "steps"};
    return std::find(names.begin(), names.end(), key) != names.end();
}

} // namespace

std::optional<Problem> json::FieldType<std::vector<MacroStep>>::read(const Document& doc, const Value& v,
                                                                     std::vector<MacroStep>& out) {
    if (v.kind != Kind::Array) return invalid_type(doc, v, "a sequence");
    out.clear();
    out.reserve(v.array().size());
    for (const Value& item : v.array()) {
        if (auto problem = read_tagged(doc, item, "k", step_kinds, "MacroStep", std::nullopt, out.emplace_back()))
            return problem;
    }
    return std::nullopt;
}

std::string_view step_kind_name(const MacroStep& step) { return step_kinds[step.index()]; }

Result<ClientMsg> decode_client_msg(std::string_view text) {
    json::ParseLimits limits;
    limits.keep_root_member = &read_by_some_message;
    limits.max_values = client_msg_max_values;
    auto doc = json::parse(text, limits);
    if (!doc) return std::move(doc).error();

    // The whole object is read before its fields are looked at, so every problem with the
    // message is reported where the object ends.
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == '\t'))
        --end;

    ClientMsg msg;
    if (auto problem = read_tagged(*doc, doc->root(), "t", client_kinds, "ClientMsg", end, msg)) {
        problem->offset = end;
        return Error(problem->describe(text));
    }
    return msg;
}

} // namespace corvane
