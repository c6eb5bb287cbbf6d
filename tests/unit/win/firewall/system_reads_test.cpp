// The Win32 reads behind the firewall's verdict and the input gate, run for real (under Wine,
// whose firewall object answers little): each gives an answer and never fails the program.
#include "firewall/reading.hpp"
#include "firewall/verdict.hpp"
#include "input/gate.hpp"
#include "win/input/foreground_access.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

TEST(SystemReads, TheFirewallAndTheNetworkAreReadIntoAVerdictOnAnyThread) {
    auto probe = firewall::make_probe();
    EXPECT_TRUE(firewall::probe_reads_firewall());
    // Read twice, on two threads at once: each read has its own COM apartment.
    firewall::Reading a, b;
    std::thread other([&] { b = probe->read("127.0.0.1"); });
    a = firewall::make_probe()->read("");
    other.join();
    for (const auto& reading : {a, b}) {
        auto assessment = firewall::assess(reading, R"(C:\Corvane\Corvane.exe)", 1978);
        auto lines = firewall::check_lines(assessment);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with("Firewall: ")) << lines[0];
        if (reading.rules) {
            for (const auto& rule : *reading.rules) EXPECT_FALSE(rule.name.empty() && rule.application.empty());
        }
    }
}

TEST(SystemReads, TheForegroundIsExaminedAndThisUsersDesktopRecognised) {
    auto probe = win::input::make_foreground_probe();
    EXPECT_TRUE(probe->on_users_desktop()) << "the tests run on the user's own desktop";
    auto window = probe->foreground_window();
    if (window) {
        EXPECT_FALSE(probe->examine(window).higher) << "the desktop's windows run at this program's level";
    }
    input::InputGate gate(win::input::make_foreground_probe());
    EXPECT_EQ(gate.refusal(), std::nullopt);
    EXPECT_FALSE(gate.motion_refused());
}

} // namespace
} // namespace corvane
