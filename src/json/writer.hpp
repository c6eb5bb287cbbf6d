// Writing JSON strings: quotation mark, backslash and control characters escaped, every other
// character (non-ASCII included) written as UTF-8. What is written is always valid UTF-8,
// whatever the text held: each ill-formed stretch becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace corvane::json {

void append_string(std::string& out, std::string_view text);

} // namespace corvane::json
