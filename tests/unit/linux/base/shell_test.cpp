// Shell commands on Linux: what a command starts with and when it counts as ended.
#include "base/platform.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <pthread.h>
#include <sstream>
#include <string>

namespace corvane {
namespace {

// The server ignores SIGPIPE and a thread may block signals; a command must see neither.
TEST(LinuxShellTest, CommandStartsWithDefaultSignalsAndNoneBlocked) {
    platform::prepare_process(); // ignores SIGPIPE, as the server does
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);

    auto status = platform::run_shell("grep -E '^Sig(Ign|Blk):' /proc/self/status >&2; exit 7");
    // A writer into a pipe whose reader is gone must be stopped by SIGPIPE, not see write errors
    // and go on (`while :; do echo x; done | head -n1` would never end).
    auto pipeline = platform::run_shell("(while echo x; do :; done; echo 'writes failed, still running' >&2) | head -n1");
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(status->code, 7);
    // Blocked and ignored signals, as /proc shows their masks (bit n-1 for signal n), leaving out
    // glibc's own two (32 and 33), which its posix_spawn sets to ignored in every child it starts.
    constexpr unsigned long long glibc_own = 0x180000000ULL;
    std::istringstream lines(status->error_output);
    std::map<std::string, unsigned long long> masks;
    for (std::string name, hex; lines >> name >> hex;) masks[name] = std::stoull(hex, nullptr, 16) & ~glibc_own;
    EXPECT_EQ(masks, (std::map<std::string, unsigned long long>{{"SigBlk:", 0}, {"SigIgn:", 0}}))
        << status->error_output;
    ASSERT_TRUE(pipeline) << pipeline.error().to_string();
    EXPECT_EQ(pipeline->code, 0);
    EXPECT_EQ(pipeline->error_output, "");
}

// `prog &` leaves the program holding the error stream; the step ends with its own shell, and the
// program goes on running.
TEST(LinuxShellTest, CommandEndsWithItsOwnProcessNotWithWhatItStartedInTheBackground) {
    auto status = platform::run_shell("echo before >&2; sleep 30 & echo $! >&2; exit 3");
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(status->code, 3);
    std::istringstream lines(status->error_output);
    std::string first;
    pid_t background = 0;
    lines >> first >> background;
    EXPECT_EQ(first, "before");
    ASSERT_GT(background, 0) << status->error_output;
    // Still running (a program that ended may stay a zombie until its new parent reaps it).
    std::ifstream stat("/proc/" + std::to_string(background) + "/stat");
    std::string pid_field, name, state;
    stat >> pid_field >> name >> state;
    EXPECT_TRUE(state == "S" || state == "R") << "the command was only over once its background program had ended ("
                                              << (state.empty() ? "gone" : state) << ")";
    kill(background, SIGKILL);
}

} // namespace
} // namespace corvane
