// Shell commands and the desktop's opener on Linux.
#include "base/platform.hpp"
#include "base/text.hpp"
#include "linux/base/child_exit.hpp"
#include "linux/base/child_files.hpp"
#include "linux/base/child_signals.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::platform {
namespace {

// The home folder when it names one that exists, else the current folder.
std::string home_folder() {
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env) home = env;
    else if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) home = entry->pw_dir;
    struct stat info {};
    if (home.empty() || stat(home.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return ".";
    return home;
}

// Closes the descriptor however the function that owns it ends.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

// Whether the child has ended, leaving it to be reaped.
bool has_exited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Reads what the pipe holds now, keeping at most `keep` bytes in all and reading at most
// `budget` bytes; false once every writer has closed it.
bool read_available(int fd, std::string& kept, std::size_t keep, std::size_t budget) {
    char buffer[4096];
    while (budget > 0) {
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, budget));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EAGAIN;
        if (n == 0) return false;
        kept.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), keep - kept.size()));
        budget -= static_cast<std::size_t>(n);
    }
    return true;
}

// Collects the command's error output until the command itself ends. A program it started in
// the background (`prog &`) holds its own copy of the pipe for as long as it runs, so the end of
// the pipe says nothing about the end of the command. The child's descriptor (pidfd) becomes
// readable when it exits; on a kernel without one the child is looked at every 20 ms.
std::string read_until_exit(int pipe_fd, pid_t pid, std::size_t keep) {
    constexpr std::size_t per_look = 1 << 20;
    Fd child{static_cast<int>(syscall(SYS_pidfd_open, pid, 0))};
    std::string kept;
    bool open = true;
    for (;;) {
        pollfd watched[2] = {{child.fd, POLLIN, 0}, {open ? pipe_fd : -1, POLLIN, 0}};
        int ready = poll(watched, 2, child.fd >= 0 ? -1 : 20);
        if (ready < 0 && errno != EINTR) break;
        if (open && watched[1].revents) open = read_available(pipe_fd, kept, keep, per_look);
        if (child.fd >= 0 ? watched[0].revents != 0 : has_exited(pid)) break;
    }
    if (open) read_available(pipe_fd, kept, keep, per_look); // what it wrote just before it ended
    return kept;
}

} // namespace

Result<ShellExit> run_shell(const std::string& command) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return Error(std::strerror(errno)).context("pipe");
    Fd read_end{pipe_ends[0]}, write_end{pipe_ends[1]};
    fcntl(read_end.fd, F_SETFL, O_NONBLOCK); // only this end: the command writes as it always does

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.fd, 2);
    std::string home = home_folder();
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    close_all_but_standard_streams(&actions);

    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()), nullptr};
    ChildSignals signals;
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, signals.get(), argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Error(std::strerror(rc));
    close(write_end.fd);
    write_end.fd = -1;

    ShellExit exit;
    exit.error_output = read_until_exit(read_end.fd, pid, shell_error_keep);
    auto code = wait_for_exit(pid);
    if (!code) return code.error();
    exit.code = static_cast<std::int32_t>(*code);
    return exit;
}

Result<void> open_with_default_handler(const std::string& target) {
    auto code = run_and_wait("xdg-open", {target});
    if (!code) return code.error().context("starting xdg-open");
    if (*code != 0) return Error("xdg-open " + quote_text(target) + " failed with " + describe_exit_code(*code));
    return ok();
}

} // namespace corvane::platform
