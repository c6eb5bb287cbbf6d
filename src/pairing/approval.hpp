// The question put to the person at the computer when a phone without a token connects.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

enum class Decision { Approved, Denied, NoAnswer };

/// Drops line breaks, quotation marks, backslashes, NUL and the bidirectional embedding,
/// override and isolate controls, keeps at most 40 characters, and stands in "A phone" for a
/// result that is empty or all white space. Ill-formed UTF-8 becomes U+FFFD.
std::string sanitize(std::string_view name);

/// The prompt's text for two already cleaned names.
std::string approval_text(std::string_view phone, std::string_view computer);

inline constexpr const char* approval_caption = "Corvane";

} // namespace corvane
