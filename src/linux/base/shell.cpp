// Shell commands and the desktop's opener on Linux.
#include "base/platform.hpp"
#include "base/text.hpp"
#include "linux/base/child_exit.hpp"
#include "linux/base/child_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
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

// Reads to the end, keeping at most `keep` bytes.
std::string read_capped(int fd, std::size_t keep) {
    std::string kept;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kept;
        kept.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), keep - kept.size()));
    }
}

} // namespace

Result<ShellExit> run_shell(const std::string& command) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return Error(std::strerror(errno)).context("pipe");
    Fd read_end{pipe_ends[0]}, write_end{pipe_ends[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.fd, 2);
    std::string home = home_folder();
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    close_all_but_standard_streams(&actions);

    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Error(std::strerror(rc));
    close(write_end.fd);
    write_end.fd = -1;

    ShellExit exit;
    exit.error_output = read_capped(read_end.fd, shell_error_keep);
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
