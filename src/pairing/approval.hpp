// The question put to the person at the computer when a phone without a token connects.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

enum class Decision { Approved, Denied, NoAnswer };

/// A phone's or computer's name as every place shows it (the approval prompt, the icon's menu,
/// tooltip and notices, the log): nothing in it is invisible or moves the text around it, and
/// a name that lost characters says so. Quotation marks and backslashes are dropped; each
/// stretch of control characters (tab and line breaks included), line or paragraph separators,
/// bidirectional controls or marks, and zero-width or other invisible characters becomes one
/// U+FFFD where it was; a name longer than 40 characters shows its first 39 and "…"; a name with
/// nothing visible left is "A phone". Ill-formed UTF-8 becomes U+FFFD. Cleaning twice changes
/// nothing.
std::string sanitize(std::string_view name);

/// The same cleaning, under the name the notification icon's code knows it by.
inline std::string face_name(std::string_view name) { return sanitize(name); }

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
