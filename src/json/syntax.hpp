// Wording and placement of JSON syntax errors, worked out from the text once the parser stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::json::detail {

/// What the parser reported when it stopped at some offset.
enum class Stop : std::uint8_t {
    Syntax,        // unexpected byte
    Incomplete,    // the text ended early
    TrailingData,  // a whole value, then more than whitespace
    TooDeep,       // nesting beyond the limit
    OutOfRange,    // a number too large for a 64-bit float
    BadHexDigit,   // \u followed by something else than four hex digits
    LoneSurrogate, // a UTF-16 surrogate escape without its partner
    MissingLowSurrogate,
};

struct SyntaxProblem {
    std::string_view what;
    std::size_t offset; // bytes read when the problem was found, as position_suffix takes it
};

/// Describes the problem the parser met at `offset` (where it stopped) in `text`.
SyntaxProblem classify_syntax_error(std::string_view text, std::size_t offset, Stop stop);

/// Offset just past the `token`-th key or value of a valid text (containers end past their
/// closing bracket). Keys and values are numbered in document order, containers at their start.
std::size_t token_end(std::string_view text, std::uint32_t token);

} // namespace corvane::json::detail
