#include "json/reader.hpp"

#include "base/thread_exit.hpp"

#include "json/syntax.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::json {
namespace {

namespace bj = boost::json;
using detail::Stop;

// Nesting allowed before "recursion limit exceeded", as serde_json counts it.
constexpr std::size_t max_depth = 127;

// Builds the tree from the parser's events. Finished values wait on a stack until their
// container closes; then they are copied at once into the document's arena.
class TreeBuilder {
public:
    // basic_parser requires these four constants of its handler. At their maximum they set no
    // practical bound; the number of values is held down by count_value instead.
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    // Set by on_double and read by parse once the parser has stopped.
    bool number_out_of_range = false;

    // parse must test this before it looks at the error code, because count_value sets a code that
    // does not describe the cause.
    bool too_many_values = false;

    // The stacks belong to the thread, not to this object, and a failed parse may have left
    // entries on them, so they are cleared first. Two builders must not be active on one thread: a
    // keep_root_member callback that called parse would wipe the outer tree's stacks.
    TreeBuilder(std::string_view text, const ParseLimits& limits)
        : text_begin_(text.data()), text_end_(text.data() + text.size()), arena_(take_arena()),
          frames_(scratch().frames), members_(scratch().members), limits_(limits) {
        frames_.clear();
        members_.clear();
    }
    // The stacks keep a small capacity for the next message on this thread, never a huge one.
    ~TreeBuilder() {
        if (frames_.capacity() > kept_frames) std::vector<Frame>().swap(frames_);
        if (members_.capacity() > kept_members) std::vector<Member>().swap(members_);
    }
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    const Value& root() const { return root_; }
    // The root's child pointers lead into this arena, so whoever takes the root must take the
    // arena as well. Nothing can be built afterwards.
    ArenaHandle take_arena_handle() { return std::move(arena_); }

    bool on_document_begin(bj::error_code&) { return true; }
    bool on_document_end(bj::error_code&) { return true; }

    bool on_object_begin(bj::error_code& ec) { return open(Kind::Object, ec); }
    bool on_array_begin(bj::error_code& ec) { return open(Kind::Array, ec); }
    bool on_object_end(std::size_t, bj::error_code&) {
        // The end of a container inside a skipped value, which has no frame to close.
        if (skipping_ > 0) return --skipping_, true;
        auto count = frames_.back().built;
        // Inner containers have already taken their own children off the stack, so the last count
        // entries are exactly this object's members, in text order. They are copied before close
        // drops them.
        auto children = std::span<const Member>(members_).last(count);
        frames_.back().container.members = arena_->copy(children).data();
        return close(count);
    }
    bool on_array_end(std::size_t, bj::error_code&) {
        if (skipping_ > 0) return --skipping_, true;
        auto count = frames_.back().built;
        auto children = std::span<const Member>(members_).last(count);
        std::span<Value> items = arena_->make<Value>(count);
        // Array items have no key, so only the value part of each stack entry is kept.
        std::ranges::transform(children, items.begin(), &Member::value);
        frames_.back().container.items = items.data();
        return close(count);
    }

    bool on_key_part(bj::string_view part, std::size_t, bj::error_code&) {
        pieces_.append(part.data(), part.size());
        return true;
    }
    bool on_key(bj::string_view part, std::size_t, bj::error_code&) {
        key_ = finish_string(part);
        // Keys take a number of their own, also inside skipped values, so that the numbering stays
        // in step with the text.
        key_token_ = next_token_++;
        return true;
    }
    bool on_string_part(bj::string_view part, std::size_t, bj::error_code&) {
        pieces_.append(part.data(), part.size());
        return true;
    }
    bool on_string(bj::string_view part, std::size_t, bj::error_code& ec) {
        Value v = scalar(Kind::String);
        if (skip_next()) {
            // Without this, the pieces of a skipped string would be put in front of the next
            // string.
            pieces_.clear();
            return true;
        }
        v.string = finish_string(part);
        return push(v, ec);
    }

    bool on_number_part(bj::string_view part, bj::error_code&) {
        // Only the first piece of a number shows its sign; on_int64 may be given just the last
        // piece.
        if (!number_started_ && !part.empty()) {
            number_started_ = true;
            number_negative_ = part[0] == '-';
        }
        return true;
    }
    bool on_int64(std::int64_t n, bj::string_view part, bj::error_code& ec) {
        // The sign has to come from the text, since an integer zero cannot hold it.
        bool negative = number_started_ ? number_negative_ : (!part.empty() && part[0] == '-');
        number_started_ = false;
        // Signed is used for negative integers only; the field readers rely on this to tell a
        // value out of range from a wrong type.
        if (n < 0) {
            Value v = scalar(Kind::Signed);
            v.signed_integer = n;
            return push(v, ec);
        }
        if (n == 0 && negative) { // "-0" is a float, as serde_json reads it
            Value v = scalar(Kind::Float);
            v.floating = -0.0;
            return push(v, ec);
        }
        Value v = scalar(Kind::Unsigned);
        v.unsigned_integer = static_cast<std::uint64_t>(n);
        return push(v, ec);
    }
    bool on_uint64(std::uint64_t n, bj::string_view, bj::error_code& ec) {
        number_started_ = false;
        Value v = scalar(Kind::Unsigned);
        v.unsigned_integer = n;
        return push(v, ec);
    }
    bool on_double(double d, bj::string_view, bj::error_code& ec) {
        number_started_ = false;
        // JSON has no way to write infinity, so a non-finite d comes from a number too large for a
        // double. The test stands before push, so such a number fails the parse even inside a
        // skipped value.
        if (!std::isfinite(d)) {
            number_out_of_range = true;
            ec = bj::error::exponent_overflow;
            return false;
        }
        Value v = scalar(Kind::Float);
        v.floating = d;
        return push(v, ec);
    }
    bool on_bool(bool b, bj::error_code& ec) {
        Value v = scalar(Kind::Bool);
        v.boolean = b;
        return push(v, ec);
    }
    bool on_null(bj::error_code& ec) { return push(scalar(Kind::Null), ec); }
    bool on_comment_part(bj::string_view, bj::error_code&) { return true; }
    bool on_comment(bj::string_view, bj::error_code&) { return true; }

private:
    // An open container. Its key is saved here because the keys of its own members overwrite key_.
    struct Frame {
        Value container;
        std::string_view key; // the key this container sits under in its parent object
        std::uint32_t key_token;
        std::size_t built = 0; // children built so far (skipped ones are not)
    };
    static constexpr std::size_t kept_frames = 256;
    static constexpr std::size_t kept_members = 4096;

    // Whether the value starting now is one that nothing reads: inside a skipped value, a root
    // object's member that the limits refuse, or a root array's item.
    bool skip_next() {
        if (skipping_ > 0) return true;
        // Without a filter nothing is skipped. With one, only direct children of the root are
        // judged, which is the case when exactly one frame is open; the root itself is never
        // skipped.
        if (!limits_.keep_root_member || frames_.size() != 1) return false;
        const Value& root = frames_.front().container;
        bool skip = root.kind == Kind::Array || !limits_.keep_root_member(key_);
        // A skipped value does not reach attach, which would otherwise clear the key.
        if (skip) key_ = {};
        return skip;
    }

    // Also used by open for containers. It must run once for every value, skipped or not: in
    // {"a":[1]} the object is 0, the key 1, the array 2 and the number 3.
    Value scalar(Kind kind) {
        Value v;
        v.kind = kind;
        v.token = next_token_++;
        return v;
    }

    // A string that is a plain run of the text is viewed there; otherwise (escapes, or given in
    // pieces) its decoded form is kept in the arena.
    std::string_view finish_string(bj::string_view last) {
        // A string viewed in place ties the document to the caller's text, which must stay alive
        // and unchanged as long as the tree is used.
        if (pieces_.empty() && last.data() >= text_begin_ && last.data() + last.size() <= text_end_)
            return {last.data(), last.size()};
        pieces_.append(last.data(), last.size());
        std::string_view kept = arena_->copy(std::string_view(pieces_));
        pieces_.clear();
        return kept;
    }

    bool open(Kind kind, bj::error_code& ec) {
        Value container = scalar(kind);
        // Tested after the number is taken and before counting, so skipped values use up a number
        // but not the value limit.
        if (skip_next()) return ++skipping_, true;
        if (!count_value(ec)) return false;
        frames_.push_back(Frame{container, key_, key_token_});
        key_ = {};
        return true;
    }

    bool count_value(bj::error_code& ec) {
        // Containers and scalars both count, keys do not. With max_values at 3, the third value
        // passes and the fourth stops the parser.
        if (++values_ <= limits_.max_values) return true;
        too_many_values = true;
        ec = bj::error::exception; // any code: the flag says what happened
        return false;
    }

    bool close(std::size_t count) {
        // The children are in the arena by now, so their stack entries can go.
        members_.resize(members_.size() - count);
        Frame& frame = frames_.back();
        frame.container.child_count = count;
        // Brings back the key under which the container was opened, so that attach pairs it with
        // the right one.
        key_ = frame.key;
        key_token_ = frame.key_token;
        // Copied out first, since pop_back ends the life of the frame that the reference names.
        Value container = frame.container;
        frames_.pop_back();
        return attach(container);
    }

    // A scalar value just read.
    bool push(const Value& v, bj::error_code& ec) {
        if (skip_next()) return true;
        if (!count_value(ec)) return false;
        return attach(v);
    }

    // Hands a finished value to its parent (or makes it the root).
    bool attach(const Value& v) {
        // No open container means that this value is the whole document.
        if (frames_.empty()) {
            root_ = v;
            return true;
        }
        members_.push_back(Member{key_, key_token_, v});
        // The container's closing event uses this count to find its children on the stack.
        ++frames_.back().built;
        key_ = {};
        return true;
    }

    // The stacks keep their capacity from one message to the next on each thread.
    struct Scratch {
        std::vector<Frame> frames;
        std::vector<Member> members;
    };
    static Scratch& scratch() { return platform::thread_own<Scratch>(); }

    const char* text_begin_;
    const char* text_end_;
    ArenaHandle arena_;
    Value root_;
    std::vector<Frame>& frames_;
    std::vector<Member>& members_; // finished children of the open containers, innermost last
    const ParseLimits& limits_;
    std::size_t values_ = 0;
    std::size_t skipping_ = 0; // depth inside a value that is not built
    std::string_view key_;
    std::string pieces_; // the parts of a string given in pieces so far
    std::uint32_t key_token_ = 0;
    std::uint32_t next_token_ = 0;
    bool number_started_ = false;
    bool number_negative_ = false;
};

Stop stop_of(const bj::error_code& ec, bool out_of_range) {
    // The flag comes first, and Boost's own overflow code leads to the same result. A code with no
    // case here ends as a plain syntax error.
    if (out_of_range || ec == bj::error::exponent_overflow) return Stop::OutOfRange;
    if (ec == bj::error::incomplete) return Stop::Incomplete;
    if (ec == bj::error::too_deep) return Stop::TooDeep;
    if (ec == bj::error::extra_data) return Stop::TrailingData;
    if (ec == bj::error::expected_hex_digit) return Stop::BadHexDigit;
    if (ec == bj::error::illegal_leading_surrogate || ec == bj::error::illegal_trailing_surrogate)
        return Stop::LoneSurrogate;
    if (ec == bj::error::expected_utf16_escape) return Stop::MissingLowSurrogate;
    return Stop::Syntax;
}

} // namespace

std::string position_suffix(std::string_view text, std::size_t offset) {
    // An offset past the end is treated as the end of the text.
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

Result<Document> parse(std::string_view text, const ParseLimits& limits) {
    bj::parse_options options;
    options.max_depth = max_depth;
    bj::basic_parser<TreeBuilder> parser(options, text, limits);
    bj::error_code ec;
    // The false says that no more text follows, so a text cut short is an error instead of a wait
    // for the rest. used is the number of bytes consumed.
    std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // Success needs both: no error, and nothing left over. A rest without an error is reported
    // below as trailing data.
    if (!ec && used == text.size()) return Document(text, parser.handler().root(), parser.handler().take_arena_handle());

    if (parser.handler().too_many_values)
        return Error("too many values (at most " + std::to_string(limits.max_values) + ")" + position_suffix(text, used));
    Stop stop = ec ? stop_of(ec, parser.handler().number_out_of_range) : Stop::TrailingData;
    auto problem = detail::classify_syntax_error(text, used, stop);
    // The position comes from the classified problem, which may differ from where the parser
    // stopped.
    return Error(std::string(problem.what) + position_suffix(text, problem.offset));
}

// Values store a token number instead of an offset, so the position is worked out from the text
// when it is asked for.
std::size_t Document::end_of(const Value& value) const { return detail::token_end(text_, value.token); }

std::size_t Document::end_of_key(const Member& member) const { return detail::token_end(text_, member.key_token); }

} // namespace corvane::json
