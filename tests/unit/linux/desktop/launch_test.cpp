// App steps on Linux, for real: a desktop entry or a program on PATH, started without a shell,
// detached, in the home folder, with default signals.
#include "base/platform.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for the test's lifetime.
class ScopedEnv {
public:
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first, it->second->c_str(), 1);
            else unsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The file's text once it exists (the started program writes it), or nothing after 20 s.
std::optional<std::string> wait_for_file(const fs::path& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(path)) {
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

class LaunchTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tmp / "home");
        fs::create_directories(tmp / "bin");
        env.set("HOME", (tmp / "home").string());
        env.set("XDG_DATA_HOME", (tmp / "data").string());
        env.set("XDG_DATA_DIRS", (tmp / "nowhere").string());
        env.set("PATH", (tmp / "bin").string() + ":/usr/bin:/bin");
    }
    // A program on PATH that reports where it runs and its signals, then stays until killed.
    void program(const std::string& name) {
        auto path = tmp / "bin" / name;
        tmp.write(path, "#!/bin/sh\n{ echo \"$$\"; pwd; grep -E '^Sig(Ign|Blk):' /proc/self/status; echo \"$@\"; } > \"$0.tmp\"\n"
                        "mv \"$0.tmp\" \"$0.ran\"\nexec sleep 60\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    // Kills the program whose report is `report`, and gives the report without its pid line.
    static std::string end(const std::string& report) {
        pid_t pid = std::atoi(report.c_str());
        if (pid > 0) kill(pid, SIGKILL);
        return report.substr(report.find('\n') + 1);
    }

    testing_support::TempDir tmp;
    ScopedEnv env;
};

TEST_F(LaunchTest, AProgramOnPathStartsDetachedInTheHomeFolderWithDefaultSignals) {
    program("corvtool");
    std::signal(SIGPIPE, SIG_IGN); // as the server has it
    auto started = platform::open_application("corvtool");
    ASSERT_TRUE(started) << started.error().to_string();
    auto report = wait_for_file(tmp / "bin" / "corvtool.ran");
    ASSERT_TRUE(report) << "the program never ran";
    EXPECT_EQ(end(*report), (tmp / "home").string() + "\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n\n")
        << "open_application returned while the program still runs (it sleeps after its report)";
}

TEST_F(LaunchTest, ADesktopEntryStartsItsExecLineByItsId) {
    program("corvtool");
    tmp.write(tmp / "data" / "applications" / "org.example.Tool.desktop",
              "[Desktop Entry]\nType=Application\nName=Tool\nExec=corvtool --new \"two words\" %U\n");
    auto started = platform::open_application("org.example.Tool");
    ASSERT_TRUE(started) << started.error().to_string();
    auto report = wait_for_file(tmp / "bin" / "corvtool.ran");
    ASSERT_TRUE(report) << "the entry's program never ran";
    std::string rest = end(*report);
    EXPECT_EQ(rest.substr(rest.rfind('\n', rest.size() - 2) + 1), "--new two words\n");
}

TEST_F(LaunchTest, NamesThatAreNoApplicationFailWithoutRunningAnything) {
    for (const char* name : {"corv-no-such-app", "x;touch injected", "../bin/corvtool", "$(touch injected)"}) {
        auto started = platform::open_application(name);
        EXPECT_FALSE(started) << name;
    }
    EXPECT_FALSE(fs::exists(tmp / "home" / "injected"));
}

} // namespace
} // namespace corvane
