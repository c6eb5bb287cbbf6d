// The questions and notices the Linux desktop shows through zenity, as plain data: the arguments,
// the environment zenity is given and what its exit status means. src/linux/desktop/zenity.cpp runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::zenity_dialog {

/// What the person at the computer did: chose Yes or No, closed the dialog (Esc, the close box,
/// or a Cancel button), or no answer was obtained (zenity missing, failing or ended by a signal).
enum class Answer { Yes, No, Closed, NoAnswer };

/// zenity's exit status for each answer, set through its environment. Its defaults give 1 for
/// No and also for a display it cannot open; these stand apart from every failure.
inline constexpr std::uint32_t yes_status = 10;
inline constexpr std::uint32_t no_status = 11;
inline constexpr std::uint32_t closed_status = 12;

/// Which button a question's Return and space answer until the person moves the focus.
enum class Default { Yes, No };

/// A Yes/No question; with `cancel`, a third button that answers Closed. The text is shown as
/// it stands: zenity reads it as markup unless told not to, and a name like "<b>" must show.
std::vector<std::string> question_args(std::string_view title, std::string_view text, bool cancel,
                                       Default default_button = Default::Yes);
/// A notice with one OK button.
std::vector<std::string> notice_args(std::string_view title, std::string_view text);

/// The environment for zenity: this process's ("NAME=value" entries) without any zenity
/// exit-status setting of its own, then the ones the answers are read by.
std::vector<std::string> environment(const std::vector<std::string>& inherited);

/// The answer an exit status stands for; none when zenity could not be started.
Answer answer_of(std::optional<std::uint32_t> exit_status);

} // namespace corvane::zenity_dialog
