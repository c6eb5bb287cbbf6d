// Starting the application a macro's app step names: its desktop entry, else the executable of
// that name on PATH. The arguments go straight to execve, never through a shell, and the
// application is started detached (a grandchild adopted by init), so it never has to be waited for.
#include "base/platform.hpp"
#include "base/text.hpp"
#include "linux/desktop/desktop_entries.hpp"
#include "linux/desktop/desktop_file.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::platform {
namespace {

// The arguments of the desktop entry with this id, if one exists.
std::optional<std::vector<std::string>> desktop_entry_arguments(const std::string& id) {
    auto entry = desktop_entries::find(id);
    if (!entry) return std::nullopt;
    return desktop_file::exec_arguments(entry->text, entry->path);
}

std::string home_or_root() {
    const char* home = std::getenv("HOME");
    return home && *home == '/' ? home : "/";
}

// Starts the program detached: a child that starts the grandchild and ends at once. Between
// fork and exec only async-signal-safe calls: everything is prepared before. A close-on-exec
// pipe carries the grandchild's exec error back, and closes unread when exec succeeds.
Result<void> start_detached(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::string home = home_or_root();
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return Error(std::strerror(errno)).context("pipe");
    pid_t middle = fork();
    if (middle < 0) {
        int error = errno;
        close(report[0]);
        close(report[1]);
        return Error(std::strerror(error)).context("fork");
    }
    if (middle == 0) {
        pid_t started = fork();
        if (started < 0) {
            int error = errno;
            (void)!write(report[1], &error, sizeof error);
            _exit(1);
        }
        if (started > 0) _exit(0);
        setsid();
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &action, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(home.c_str()) != 0) (void)chdir("/");
        int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
        // Everything but the standard streams and the report pipe (which closes on exec).
        auto keep = static_cast<unsigned>(report[1]);
        if (keep > 3) syscall(SYS_close_range, 3U, keep - 1, 0U);
        syscall(SYS_close_range, keep + 1, ~0U, 0U);
        execve(path.c_str(), argv.data(), environ);
        int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == sizeof error) return Error(std::strerror(error)).context("starting " + quote_text(path));
    return ok();
}

} // namespace

Result<void> open_application(const std::string& name) {
    if (!desktop_file::is_application_name(name)) return Error("not an application name: " + quote_text(name));
    auto args = desktop_entry_arguments(name);
    if (!args) args = std::vector<std::string>{name};
    auto path = desktop_entries::find_program(args->front());
    if (!path) return Error("no application or program named " + quote_text(name));
    return start_detached(*path, *args);
}

} // namespace corvane::platform
