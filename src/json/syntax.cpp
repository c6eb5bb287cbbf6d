/*
 * Rebuilds the wording and position of a syntax error from the text, given the offset and reason
 * of the stop. classify_syntax_error replays the tokens before that offset, tracking a phase and a
 * stack of open containers. A stop inside a string, number or literal goes to that token's own
 * function, one between tokens to boundary_problem. Offsets passed in are byte indexes while
 * reported ones count bytes read, so blaming a byte adds one. token_end makes a similar walk over
 * valid text, and both start from the first byte on each call.
 */
#include "json/syntax.hpp"

#include <vector>

namespace corvane::json::detail {
namespace {

// Which token the grammar wants next at a point between tokens.
enum class Phase : std::uint8_t {
    // The First and After...Comma phases stay apart although both want an element or key: a
    // closing bracket after a comma is reported as a trailing comma, and the end-of-text wording
    // differs too.
    TopValue,
    TopEnd,
    FirstElement,
    AfterElement,
    AfterArrayComma,
    FirstKey,
    AfterKey,
    AfterColon,
    AfterMember,
    AfterObjectComma,
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Accepts these characters in any order, so a malformed number such as `1.2.3` stays one token and
// the stop can be placed inside it.
bool is_number_char(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct StringSpan {
    std::size_t end;
    bool closed;
};

// The string starting at the quote at `start`: offset past its closing quote.
StringSpan string_span(std::string_view text, std::size_t start) {
    std::size_t i = start + 1;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') return {i + 1, true};
        // A backslash takes the next byte with it, so `\"` does not close the string. When the
        // backslash is the last byte, i passes the end of the text, which is why the unclosed case
        // returns text.size() and not i.
        i += c == '\\' ? 2 : 1;
    }
    return {text.size(), false};
}

// End of the run of number characters or letters, the first byte deciding which. `start` must be
// inside the text. A byte of neither class gives back `start` itself, an empty run that callers
// have to step over.
std::size_t scalar_end(std::string_view text, std::size_t start) {
    std::size_t i = start;
    bool number = is_number_char(text[start]);
    while (i < text.size() && (number ? is_number_char(text[i]) : is_letter(text[i]))) ++i;
    return i;
}

// The offset past the bracket closing the container opened at `start`.
std::size_t container_end(std::string_view text, std::size_t start) {
    std::size_t depth = 0;
    std::size_t i = start;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            // Strings are skipped whole so that brackets inside them do not count: in `{"a":"}"}`
            // the container ends at 9, not at the quoted brace.
            i = string_span(text, i).end;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return i + 1;
        ++i;
    }
    return text.size();
}

bool is_value_phase(Phase phase) {
    return phase == Phase::TopValue || phase == Phase::FirstElement || phase == Phase::AfterArrayComma ||
           phase == Phase::AfterColon;
}

// A literal (true, false, null) that goes wrong somewhere after its first letter.
SyntaxProblem literal_problem(std::string_view text, std::size_t start) {
    std::string_view expected = text[start] == 't' ? "true" : text[start] == 'f' ? "false" : "null";
    for (std::size_t k = 1; k < expected.size(); ++k) {
        if (start + k >= text.size()) return {"EOF while parsing a value", text.size()};
        // For `trux` at offset 0 the mismatch is at k = 3, reported as 4 bytes read.
        if (text[start + k] != expected[k]) return {"expected ident", start + k + 1};
    }
    return {"expected value", start + 1};
}

bool escape_starts_before(std::string_view text, std::size_t offset) {
    // Only an odd run of backslashes leaves the last one open: `\` before the offset starts an
    // escape, while `\\` is a finished escape for one backslash.
    std::size_t backslashes = 0;
    while (offset > backslashes && text[offset - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

// "\uD8xx".."\uDBxx" just before `offset`: a high surrogate waiting for its partner.
bool high_surrogate_before(std::string_view text, std::size_t offset) {
    if (offset < 6) return false;
    auto s = text.substr(offset - 6, 6);
    char second = s[2] | 0x20;
    char third = s[3] | 0x20;
    return s[0] == '\\' && s[1] == 'u' && second == 'd' && (third == '8' || third == '9' || third == 'a' || third == 'b') &&
           is_hex(s[4]) && is_hex(s[5]);
}

SyntaxProblem string_problem(std::string_view text, std::size_t offset, Stop stop) {
    // The order matters: the end of the text is tested before any byte is read, then the parser's
    // specific reasons, and only then is the cause inferred from the bytes around the offset.
    if (offset >= text.size()) return {"EOF while parsing a string", text.size()};
    switch (stop) {
    case Stop::BadHexDigit: return {"invalid escape", offset + 1};
    case Stop::LoneSurrogate: return {"lone leading surrogate in hex escape", offset};
    case Stop::MissingLowSurrogate: return {"unexpected end of hex escape", offset};
    default: break;
    }
    if (static_cast<unsigned char>(text[offset]) < 0x20)
        return {"control character (\\u0000-\\u001F) found while parsing a string", offset + 1};
    if (escape_starts_before(text, offset)) return {"invalid escape", offset + 1};
    if (high_surrogate_before(text, offset)) return {"unexpected end of hex escape", offset};
    return {"invalid unicode code point", offset + 1};
}

SyntaxProblem number_problem(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return {"EOF while parsing a value", text.size()};
    return {"invalid number", offset + 1};
}

// The problem at a point between tokens, from what the grammar wanted there.
SyntaxProblem boundary_problem(std::string_view text, std::size_t offset, Phase phase) {
    bool eof = offset >= text.size();
    char c = eof ? '\0' : text[offset];
    // A misspelt literal is reported at its first wrong letter, not at its start: `[trux]` gives
    // "expected ident" with 5 bytes read.
    if (!eof && is_value_phase(phase) && (c == 't' || c == 'f' || c == 'n')) return literal_problem(text, offset);
    std::size_t here = offset + 1;
    switch (phase) {
    case Phase::TopValue:
    case Phase::AfterColon:
        if (eof) return {"EOF while parsing a value", text.size()};
        return {"expected value", here};
    case Phase::TopEnd: return {"trailing characters", here};
    case Phase::FirstElement:
        if (eof) return {"EOF while parsing a list", text.size()};
        return {"expected value", here};
    case Phase::AfterElement:
        if (eof) return {"EOF while parsing a list", text.size()};
        return {"expected `,` or `]`", here};
    case Phase::AfterArrayComma:
        if (eof) return {"EOF while parsing a value", text.size()};
        // In `[1,]` the bracket at index 3 gives "trailing comma" with 4 bytes read; without this
        // case it would read as "expected value".
        if (c == ']') return {"trailing comma", here};
        return {"expected value", here};
    case Phase::FirstKey:
        if (eof) return {"EOF while parsing an object", text.size()};
        return {"key must be a string", here};
    case Phase::AfterKey:
        if (eof) return {"EOF while parsing an object", text.size()};
        return {"expected `:`", here};
    case Phase::AfterMember:
        if (eof) return {"EOF while parsing an object", text.size()};
        return {"expected `,` or `}`", here};
    case Phase::AfterObjectComma:
        if (eof) return {"EOF while parsing a value", text.size()};
        if (c == '}') return {"trailing comma", here};
        return {"key must be a string", here};
    }
    return {"expected value", here};
}

} // namespace

SyntaxProblem classify_syntax_error(std::string_view text, std::size_t offset, Stop stop) {
    // Nesting depth is reported on the byte itself and needs no grammar context, so the walk is
    // skipped.
    if (stop == Stop::TooDeep) return {"recursion limit exceeded", offset + 1};
    if (offset > text.size()) offset = text.size();

    // Walk the valid prefix the parser accepted, token by token, to learn where `offset` falls.
    std::vector<bool> in_object;
    Phase phase = Phase::TopValue;
    // What may follow a finished value depends on the innermost open container alone; with none
    // open, only whitespace may follow.
    auto after_value = [&] {
        phase = in_object.empty() ? Phase::TopEnd : in_object.back() ? Phase::AfterMember : Phase::AfterElement;
    };
    // Starts at `offset` so that an out-of-range stop still has a position when the walk passes no
    // number.
    std::size_t last_number_end = offset;
    std::size_t i = 0;
    for (;;) {
        while (i < offset && is_space(text[i])) ++i;
        if (i >= offset) break;
        char c = text[i];
        if (c == '{' || c == '[') {
            in_object.push_back(c == '{');
            phase = c == '{' ? Phase::FirstKey : Phase::FirstElement;
            ++i;
        } else if (c == '}' || c == ']') {
            // The closed container is itself a value of its parent, so it is popped before
            // after_value looks at the stack. The check keeps pop_back off an empty stack.
            if (!in_object.empty()) in_object.pop_back();
            after_value();
            ++i;
        } else if (c == ':') {
            phase = Phase::AfterColon;
            ++i;
        } else if (c == ',') {
            phase = !in_object.empty() && in_object.back() ? Phase::AfterObjectComma : Phase::AfterArrayComma;
            ++i;
        } else if (c == '"') {
            auto span = string_span(text, i);
            // An offset equal to span.end is past the closing quote, so the string is complete and
            // the walk goes on.
            if (!span.closed || offset < span.end) return string_problem(text, offset, stop);
            // A string is a key only where the grammar wants one; anywhere else it counts as a
            // finished value.
            if (phase == Phase::FirstKey || phase == Phase::AfterObjectComma) phase = Phase::AfterKey;
            else after_value();
            i = span.end;
        } else if (is_number_char(c)) {
            std::size_t end = scalar_end(text, i);
            if (stop == Stop::OutOfRange && offset <= end) return {"number out of range", end};
            // A number must end in a digit, so a stop right at its end is ambiguous: after `12`
            // the problem lies in what follows, after `1.` it is the number itself.
            bool complete = is_digit(text[end - 1]);
            if (offset < end || (offset == end && !complete)) return number_problem(text, offset);
            last_number_end = end;
            after_value();
            i = end;
        } else if (is_letter(c)) {
            std::size_t end = scalar_end(text, i);
            auto word = text.substr(i, end - i);
            bool complete = word == "true" || word == "false" || word == "null";
            if (offset < end || !complete) return literal_problem(text, i);
            after_value();
            i = end;
        } else {
            break; // not reached for a prefix the parser accepted
        }
    }
    // Reached when the stop lies beyond the number, for example after the space in `[1e999 ]`; the
    // report then goes back to the number's end, 6.
    if (stop == Stop::OutOfRange) return {"number out of range", last_number_end};
    return boundary_problem(text, offset, phase);
}

std::size_t token_end(std::string_view text, std::uint32_t token) {
    std::uint32_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (is_space(c) || c == ':' || c == ',' || c == '}' || c == ']') {
            ++i;
            continue;
        }
        // A container takes its number before its children. In `{"a":[1,2]}` the object is 0, the
        // key 1, the array 2 and its items 3 and 4, so token 2 ends at 10. A token past the last
        // one gives the text's length.
        bool wanted = count++ == token;
        if (c == '{' || c == '[') {
            if (wanted) return container_end(text, i);
            ++i;
        } else if (c == '"') {
            std::size_t end = string_span(text, i).end;
            if (wanted) return end;
            i = end;
        } else {
            std::size_t end = scalar_end(text, i);
            if (end == i) end = i + 1; // a stray byte; keeps the walk moving
            if (wanted) return end;
            i = end;
        }
    }
    return text.size();
}

} // namespace corvane::json::detail
