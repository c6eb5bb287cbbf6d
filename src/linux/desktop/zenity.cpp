#include "linux/desktop/zenity.hpp"

#include "linux/base/child_exit.hpp"
#include "linux/base/child_files.hpp"
#include "linux/base/child_signals.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace corvane::zenity {
namespace {

namespace dialog = zenity_dialog;

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Waits until the child has ended without reaping it: its id stays its own until `reap`.
void wait_unreaped(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

// Runs zenity (found on PATH) with the arguments and waits for its exit status; none when it
// cannot be started. Its output is not needed and GTK's warnings are no business of the console.
// A withdrawal ends it (SIGTERM) while it shows.
std::optional<std::uint32_t> run(std::vector<std::string> args, Withdrawal* withdrawal = nullptr) {
    args.insert(args.begin(), "zenity");
    std::vector<std::string> inherited;
    for (char** entry = environ; *entry; ++entry) inherited.emplace_back(*entry);
    auto env = dialog::environment(inherited);
    auto argv = pointers(args);
    auto envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    platform::close_all_but_standard_streams(&actions);
    platform::ChildSignals signals;
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "zenity", &actions, signals.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    if (withdrawal) {
        withdrawal->set_closer([pid] { kill(pid, SIGTERM); });
        wait_unreaped(pid);
        withdrawal->clear_closer(); // from here on the id may be reused once reaped
    }
    auto status = platform::wait_for_exit(pid);
    if (!status) return std::nullopt;
    return *status;
}

} // namespace

Decision ask_approval(const ApprovalQuestion& question, Withdrawal& withdrawal) {
    if (withdrawal.withdrawn()) return Decision::Denied;
    auto args = dialog::question_args(approval_caption, approval_text(question), false, dialog::Default::No);
    switch (dialog::answer_of(run(std::move(args), &withdrawal))) {
    case dialog::Answer::Yes: return Decision::Approved;
    case dialog::Answer::NoAnswer: return Decision::NoAnswer;
    default: return Decision::Denied; // No, Esc or the close box
    }
}

dialog::Answer ask_yes_no(std::string_view title, std::string_view text, dialog::Default default_button) {
    return dialog::answer_of(run(dialog::question_args(title, text, false, default_button)));
}

dialog::Answer ask_yes_no_cancel(std::string_view title, std::string_view text) {
    return dialog::answer_of(run(dialog::question_args(title, text, true)));
}

void show_notice(std::string_view title, std::string_view text) { (void)run(dialog::notice_args(title, text)); }

} // namespace corvane::zenity
