#include "linux/wayland/connection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::wayland {
namespace {

// A socket where a compositor would be that takes connections and never answers them.
struct SilentCompositor {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("corvane-silent-" + std::to_string(getpid()) + ".sock");
    int listener = -1;
    std::string saved;
    bool had = false;

    SilentCompositor() {
        std::filesystem::remove(path);
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener, 4), 0);
        if (const char* old = std::getenv("WAYLAND_DISPLAY")) saved = old, had = true;
        setenv("WAYLAND_DISPLAY", path.c_str(), 1);
    }
    ~SilentCompositor() {
        if (had) setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
        else unsetenv("WAYLAND_DISPLAY");
        close(listener);
        std::filesystem::remove(path);
    }
};

TEST(WaylandConnection, ACompositorThatNeverAnswersFailsTheOpeningInWordsWithinItsLimit) {
    SilentCompositor silent;
    auto started = std::chrono::steady_clock::now();
    auto opened = Connection::open(std::chrono::milliseconds(300));
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().to_string(),
              "reading the compositor's globals: the compositor did not answer within 300 ms");
    // Generous: the bound is what matters, not the speed.
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(WaylandConnection, NoSessionIsSaidInWords) {
    SilentCompositor silent;
    unsetenv("WAYLAND_DISPLAY");
    auto opened = Connection::open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().to_string(), "no Wayland session (WAYLAND_DISPLAY is not set)");
}

} // namespace
} // namespace corvane::wayland
