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

/// A name as the notification icon's menu, tooltip and notices show it: `sanitize`, and before
/// that every other control character, the bidirectional marks and the zero-width characters
/// dropped as well, so that a name can neither hide nor pass for another one ("A phone" where
/// nothing visible is left).
std::string face_name(std::string_view name);

/// What the approval question is about: the phone's and the computer's names (cleaned), the
/// address the phone connects from, and whether its macros may run shell commands.
struct ApprovalQuestion {
    std::string phone;
    std::string computer;
    std::string address;
    bool shell = false;
};

/// The prompt's text: who asks, what Yes grants (all of it, for as long as it lasts), and that
/// the name is only the phone's own claim, with the address it connects from.
std::string approval_text(const ApprovalQuestion& question);

inline constexpr const char* approval_caption = "Corvane";

} // namespace corvane
