/*
 * Moves parsed JSON values into C++ variables and words the errors for values that do not fit.
 * ObjectReader::finish walks the members of an object, finds the binding with the same name and
 * calls its read function; the FieldType readers check the value's kind and range before they
 * store it. An empty optional means success, while a Problem carries the message and an offset in
 * the text. Reading stops at the first problem, so fields stored before it keep their new values.
 */
#include "json/reader.hpp"

#include "base/text.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>

namespace corvane::json {
namespace {

// A float the way serde_json names it: shortest round-trip digits, never an exponent, and a
// ".0" when it has no fraction ("2.5", "1000.0", "100000000000000000000.0").
std::string float_text(double d) {
    // The shortest scientific form of a double needs at most 24 characters, so the buffer cannot
    // run out and ec is not checked.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    // A finite number has an 'e' in this format, and the reader refuses non-finite ones. 2.5
    // arrives as "2.5e+00", which gives the digits "25" and the exponent 0.
    auto e_at = sci.find('e');
    int exponent = std::atoi(std::string(sci.substr(e_at + 1)).c_str());
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;

    std::string out = negative ? "-" : "";
    int point = exponent + 1; // digits before the decimal point
    // 0.05 is "5e-02": point is -1, so one zero goes between "0." and the digit.
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 1000 is "1e+03": point is 4 with one digit, so three zeros follow and the result is
        // "1000.0". Zero takes this path too and gives "0.0".
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

Problem invalid_value(const Document& doc, const Value& value, std::string_view expected) {
    return {"invalid value: " + unexpected(value) + ", expected " + std::string(expected), doc.end_of(value)};
}

// The reader uses Kind::Signed for negative integers only, so a Signed value here is an integer
// out of range, not a wrong type. For a u8, -1 and 300 are invalid values, while 2.5 and "3" are
// invalid types. On a problem, out is left as it was.
template <class Unsigned>
std::optional<Problem> read_unsigned(const Document& doc, const Value& v, Unsigned& out, std::string_view name) {
    if (v.kind == Kind::Signed) return invalid_value(doc, v, name);
    if (v.kind != Kind::Unsigned) return invalid_type(doc, v, name);
    if (v.unsigned_integer > std::numeric_limits<Unsigned>::max()) return invalid_value(doc, v, name);
    out = static_cast<Unsigned>(v.unsigned_integer);
    return std::nullopt;
}

} // namespace

std::string unexpected(const Value& value) {
    switch (value.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return "integer `" + std::to_string(value.unsigned_integer) + "`";
    case Kind::Signed: return "integer `" + std::to_string(value.signed_integer) + "`";
    case Kind::Float: return "floating point `" + float_text(value.floating) + "`";
    case Kind::String: return "string " + quote_text(value.string);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    }
    return "value";
}

Problem invalid_type(const Document& doc, const Value& value, std::string_view expected) {
    return {"invalid type: " + unexpected(value) + ", expected " + std::string(expected), doc.end_of(value)};
}

std::optional<Problem> FieldType<std::string>::read(const Document& doc, const Value& v, std::string& out) {
    if (v.kind != Kind::String) return invalid_type(doc, v, "a string");
    // Copies the characters, so the field does not depend on the document's text or arena.
    out = v.string;
    return std::nullopt;
}

std::optional<Problem> FieldType<bool>::read(const Document& doc, const Value& v, bool& out) {
    if (v.kind != Kind::Bool) return invalid_type(doc, v, "a boolean");
    out = v.boolean;
    return std::nullopt;
}

std::optional<Problem> FieldType<std::uint8_t>::read(const Document& doc, const Value& v, std::uint8_t& out) {
    return read_unsigned(doc, v, out, "u8");
}
std::optional<Problem> FieldType<std::uint16_t>::read(const Document& doc, const Value& v, std::uint16_t& out) {
    return read_unsigned(doc, v, out, "u16");
}
std::optional<Problem> FieldType<std::uint32_t>::read(const Document& doc, const Value& v, std::uint32_t& out) {
    return read_unsigned(doc, v, out, "u32");
}
std::optional<Problem> FieldType<std::uint64_t>::read(const Document& doc, const Value& v, std::uint64_t& out) {
    return read_unsigned(doc, v, out, "u64");
}

std::optional<Problem> FieldType<std::int64_t>::read(const Document& doc, const Value& v, std::int64_t& out) {
    if (v.kind == Kind::Signed) {
        out = v.signed_integer;
        return std::nullopt;
    }
    if (v.kind != Kind::Unsigned) return invalid_type(doc, v, "i64");
    // Integers from zero up arrive as Unsigned, so the upper bound is checked here:
    // 9223372036854775807 fits and 9223372036854775808 is an invalid value.
    if (v.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return invalid_value(doc, v, "i64");
    out = static_cast<std::int64_t>(v.unsigned_integer);
    return std::nullopt;
}

std::optional<Problem> FieldType<double>::read(const Document& doc, const Value& v, double& out) {
    switch (v.kind) {
    case Kind::Float: out = v.floating; return std::nullopt;
    // An integer is accepted for a floating field; above 2^53 the conversion may round it.
    case Kind::Unsigned: out = static_cast<double>(v.unsigned_integer); return std::nullopt;
    case Kind::Signed: out = static_cast<double>(v.signed_integer); return std::nullopt;
    default: return invalid_type(doc, v, "f64");
    }
}

std::optional<Problem> FieldType<std::vector<std::string>>::read(const Document& doc, const Value& v,
                                                                  std::vector<std::string>& out) {
    if (v.kind != Kind::Array) return invalid_type(doc, v, "a sequence");
    out.clear();
    out.reserve(v.array().size());
    for (const Value& item : v.array()) {
        // The element is added before it is read. If the third item is not a string, out is left
        // with the first two and an empty third.
        if (auto problem = FieldType<std::string>::read(doc, item, out.emplace_back())) return problem;
    }
    return std::nullopt;
}

std::optional<Problem> FieldType<ArrayRef>::read(const Document& doc, const Value& v, ArrayRef& out) {
    if (v.kind != Kind::Array) return invalid_type(doc, v, "a sequence");
    // The items are not checked here; only the kind of the array itself is.
    out.items = v.array();
    return std::nullopt;
}

std::optional<Problem> FieldType<ObjectRef>::read(const Document& doc, const Value& v, ObjectRef& out) {
    if (v.kind != Kind::Object) return invalid_type(doc, v, "a map");
    // Keeps a pointer to v itself, so the ObjectRef must not be used after the document's tree is
    // gone.
    out.value = &v;
    return std::nullopt;
}

// A decoder that binds more fields than there is room for is a programming error.
void ObjectReader::too_many_fields() { std::abort(); }

Problem ObjectReader::place(Problem problem) const {
    // When a fixed offset is set, it replaces the position of every problem that finish reports.
    if (fixed_offset_) problem.offset = *fixed_offset_;
    return problem;
}

// Needs all bindings in place before the call. The seen marks are not reset here, so a second call
// would report the bound members as duplicates.
std::optional<Problem> ObjectReader::finish() {
    if (object_.kind != Kind::Object) return place(invalid_type(doc_, object_, expecting_));
    Binding* const first = bindings_;
    Binding* const last = bindings_ + binding_count_;
    for (const Member& member : object_.object()) {
        Binding* b = first;
        while (b != last && b->name != member.key) ++b;
        // A member that no binding names is ignored, even when it occurs twice.
        if (b == last) continue;
        if (b->seen) return place({"duplicate field `" + std::string(member.key) + "`", doc_.end_of_key(member)});
        // Marked before the value is read, so a member given as null still counts as present.
        b->seen = true;
        if (auto problem = b->read(doc_, member.value, b->out)) return place(std::move(*problem));
    }
    // Runs after the members, so a bad or duplicate member is reported ahead of a missing one.
    // Among several missing fields, the one bound first is named.
    for (Binding* b = first; b != last; ++b) {
        if (!b->seen && b->presence == Presence::Required)
            return place({"missing field `" + std::string(b->name) + "`", doc_.end_of(object_)});
    }
    return std::nullopt;
}

} // namespace corvane::json
