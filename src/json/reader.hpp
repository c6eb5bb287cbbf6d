// Strict JSON reading: one text into a small tree that keeps object members in order (duplicates
// included), and a typed object reader whose failures read like serde_json's ("missing field `id`
// at line 1 column 12"), so phones and config files get the descriptions they expect.
#pragma once

#include "base/error.hpp"
#include "json/arena.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::json {

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

struct Member;

/// One JSON value. Integers that fit 64 bits are `Unsigned` when non-negative and `Signed` when
/// negative; every other number is `Float`. Values are plain data viewing the text and their
/// document's arena.
struct Value {
    Kind kind = Kind::Null;
    std::uint32_t token = 0; // position among the text's keys and values, for error offsets
    union {                  // the member named by `kind`
        std::uint64_t unsigned_integer = 0;
        std::int64_t signed_integer;
        double floating;
        bool boolean;
        const Value* items;     // Array
        const Member* members;  // Object, document order, duplicates kept
    };
    std::string_view string;    // into the text, or into the document when it held escapes
    std::size_t child_count = 0; // items or members of a container

    std::span<const Value> array() const {
        return kind == Kind::Array ? std::span<const Value>(items, child_count) : std::span<const Value>();
    }
    inline std::span<const Member> object() const;
};

struct Member {
    std::string_view key; // into the text, or into the document when it held escapes
    std::uint32_t key_token = 0;
    Value value;
};

std::span<const Member> Value::object() const {
    return kind == Kind::Object ? std::span<const Member>(members, child_count) : std::span<const Member>();
}

/// One parsed text. Its strings view the text: the text must outlive the document.
class Document {
public:
    Document(std::string_view text, Value root, ArenaHandle arena)
        : text_(text), root_(root), arena_(std::move(arena)) {}
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;
    Document(const Document&) = delete; // the tree lives in the document's arena
    Document& operator=(const Document&) = delete;

    const Value& root() const { return root_; }
    std::string_view text() const { return text_; }

    /// Offset just past the value (past the closing bracket of a container).
    std::size_t end_of(const Value& value) const;
    /// Offset just past the member's key (its closing quote).
    std::size_t end_of_key(const Member& member) const;

private:
    std::string_view text_;
    Value root_;
    ArenaHandle arena_; // containers' children, strings that differ from their text (escapes)
};

/// What a reader of untrusted text asks of the parser, so that a message costs memory in
/// proportion to what is read from it, not to what it holds.
struct ParseLimits {
    /// When set, members of the root object whose key it refuses, and the items of a root
    /// array, are checked for syntax but not built (nothing reads them).
    bool (*keep_root_member)(std::string_view key) = nullptr;
    /// Values built beyond this fail the parse with "too many values".
    std::size_t max_values = static_cast<std::size_t>(-1);
};

/// Parses exactly one JSON value with nothing but whitespace after it. The error's message is
/// the whole description, e.g. "expected `,` or `}` at line 1 column 9".
Result<Document> parse(std::string_view text, const ParseLimits& limits = {});

/// " at line L column C" for `offset` = the number of bytes read when the problem was found
/// (the offending byte included; the text's length at its end). Lines start at 1; the column
/// counts bytes since the last line break, so it is 0 right after one.
std::string position_suffix(std::string_view text, std::size_t offset);

/// A problem found while reading values: its description and the offset it is reported at.
struct Problem {
    std::string what;
    std::size_t offset = 0;

    std::string describe(std::string_view text) const { return what + position_suffix(text, offset); }
};

/// How a value is named in "invalid type: {}" ("string \"x\"", "integer `-1`", "map", ...).
std::string unexpected(const Value& value);
/// "invalid type: <unexpected>, expected <expected>" reported just past `value`.
Problem invalid_type(const Document& doc, const Value& value, std::string_view expected);

/// Conversion of one JSON value into a field's type. Specialise it for your own types:
/// `static std::optional<Problem> read(const Document&, const Value&, T& out)`.
template <class T>
struct FieldType;

template <> struct FieldType<std::string> { static std::optional<Problem> read(const Document&, const Value&, std::string&); };
template <> struct FieldType<bool> { static std::optional<Problem> read(const Document&, const Value&, bool&); };
template <> struct FieldType<std::uint8_t> { static std::optional<Problem> read(const Document&, const Value&, std::uint8_t&); };
template <> struct FieldType<std::uint16_t> { static std::optional<Problem> read(const Document&, const Value&, std::uint16_t&); };
template <> struct FieldType<std::uint32_t> { static std::optional<Problem> read(const Document&, const Value&, std::uint32_t&); };
template <> struct FieldType<std::uint64_t> { static std::optional<Problem> read(const Document&, const Value&, std::uint64_t&); };
template <> struct FieldType<std::int64_t> { static std::optional<Problem> read(const Document&, const Value&, std::int64_t&); };
/// Any number; integers are converted.
template <> struct FieldType<double> { static std::optional<Problem> read(const Document&, const Value&, double&); };
template <> struct FieldType<std::vector<std::string>> { static std::optional<Problem> read(const Document&, const Value&, std::vector<std::string>&); };

/// An array, left for the caller to walk (`out` points into the document).
struct ArrayRef { std::span<const Value> items; };
/// An object, left for the caller to read with another ObjectReader.
struct ObjectRef { const Value* value = nullptr; };
template <> struct FieldType<ArrayRef> { static std::optional<Problem> read(const Document&, const Value&, ArrayRef&); };
template <> struct FieldType<ObjectRef> { static std::optional<Problem> read(const Document&, const Value&, ObjectRef&); };

/// Reads the members of one object into bound fields, strictly: duplicates of bound fields and
/// missing required fields are refused, unknown members are ignored whatever they hold. The
/// first problem in member order wins; missing fields are checked afterwards, in binding order.
///
///     std::string name; std::uint16_t port; std::optional<ArrayRef> trusted;
///     ObjectReader r(doc, value, "struct Config");
///     r.required("name", name).required("port", port).optional("trusted", trusted);
///     if (auto problem = r.finish()) ...
class ObjectReader {
public:
    static constexpr std::size_t max_fields = 8;

    /// `expecting` names the whole object in "invalid type" problems ("struct Config").
    /// With `fixed_offset`, every problem is reported there instead of at the value concerned.
    ObjectReader(const Document& doc, const Value& object, std::string_view expecting,
                 std::optional<std::size_t> fixed_offset = std::nullopt)
        : doc_(doc), object_(object), expecting_(expecting), fixed_offset_(fixed_offset) {}

    /// Must be present (null is read as the type, and refused unless the type takes null).
    template <class T>
    ObjectReader& required(std::string_view name, T& out) { return bind(name, &out, &read_plain<T>, Presence::Required); }
    /// May be absent or null, both giving nullopt.
    template <class T>
    ObjectReader& optional(std::string_view name, std::optional<T>& out) {
        out.reset();
        return bind(name, &out, &read_optional<T>, Presence::Optional);
    }
    /// May be absent, keeping the value `out` already holds.
    template <class T>
    ObjectReader& defaulted(std::string_view name, T& out) { return bind(name, &out, &read_plain<T>, Presence::Defaulted); }

    /// Reads the members; the first problem, if any, with its offset.
    std::optional<Problem> finish();

private:
    enum class Presence : std::uint8_t { Required, Optional, Defaulted };
    using ReadFn = std::optional<Problem> (*)(const Document&, const Value&, void*);
    struct Binding {
        std::string_view name;
        void* out;
        ReadFn read;
        Presence presence;
        bool seen;
    };

    template <class T>
    static std::optional<Problem> read_plain(const Document& doc, const Value& v, void* out) {
        return FieldType<T>::read(doc, v, *static_cast<T*>(out));
    }
    template <class T>
    static std::optional<Problem> read_optional(const Document& doc, const Value& v, void* out) {
        auto& target = *static_cast<std::optional<T>*>(out);
        if (v.kind == Kind::Null) {
            target.reset();
            return std::nullopt;
        }
        return FieldType<T>::read(doc, v, target.emplace());
    }

    ObjectReader& bind(std::string_view name, void* out, ReadFn read, Presence presence) {
        if (binding_count_ == max_fields) too_many_fields();
        bindings_[binding_count_++] = Binding{name, out, read, presence, false};
        return *this;
    }
    [[noreturn]] static void too_many_fields();
    Problem place(Problem problem) const;

    const Document& doc_;
    const Value& object_;
    std::string_view expecting_;
    std::optional<std::size_t> fixed_offset_;
    Binding bindings_[max_fields];
    std::size_t binding_count_ = 0;
};

} // namespace corvane::json
