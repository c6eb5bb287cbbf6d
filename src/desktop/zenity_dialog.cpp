#include "desktop/zenity_dialog.hpp"

#include <fmt/format.h>

namespace corvane::zenity_dialog {
namespace {

// Each option and its value as one argument: a text beginning with "-" stays a value.
std::string option(std::string_view name, std::string_view value) { return fmt::format("--{}={}", name, value); }

bool sets_exit_status(std::string_view entry) {
    // zenity reads ZENITY_OK and the like, and DIALOG_OK and the like where those are missing.
    return entry.starts_with("ZENITY_") || entry.starts_with("DIALOG_");
}

} // namespace

std::vector<std::string> question_args(std::string_view title, std::string_view text, bool cancel,
                                       Default default_button) {
    std::vector<std::string> args{"--question", option("title", title), option("text", text), "--no-markup",
                                  "--ok-label=Yes", "--cancel-label=No"};
    if (cancel) args.emplace_back("--extra-button=Cancel");
    if (default_button == Default::No) args.emplace_back("--default-cancel"); // the focus starts on No
    return args;
}

std::vector<std::string> notice_args(std::string_view title, std::string_view text) {
    return {"--info", option("title", title), option("text", text), "--no-markup", "--ok-label=OK"};
}

std::vector<std::string> environment(const std::vector<std::string>& inherited) {
    std::vector<std::string> env;
    for (const auto& entry : inherited)
        if (!sets_exit_status(entry)) env.push_back(entry);
    // A Cancel button answers with the status of Esc.
    env.push_back(fmt::format("ZENITY_OK={}", yes_status));
    env.push_back(fmt::format("ZENITY_CANCEL={}", no_status));
    env.push_back(fmt::format("ZENITY_ESC={}", closed_status));
    env.push_back(fmt::format("ZENITY_EXTRA={}", closed_status));
    return env;
}

Answer answer_of(std::optional<std::uint32_t> exit_status) {
    if (exit_status == yes_status) return Answer::Yes;
    if (exit_status == no_status) return Answer::No;
    if (exit_status == closed_status) return Answer::Closed;
    return Answer::NoAnswer;
}

} // namespace corvane::zenity_dialog
