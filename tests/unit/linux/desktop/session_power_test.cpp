#include "linux/desktop/session_power.hpp"

#include <gtest/gtest.h>

namespace corvane::session_power {
namespace {

TEST(SessionPower, EachActRunsItsLogindOrSystemdTool) {
    struct Case {
        const char* act;
        actions::ToolCommand tool;
    };
    const Case cases[] = {
        {"lock", {"loginctl", {"lock-session"}}},
        {"sleep", {"systemctl", {"suspend"}}},
        {"logoff", {"loginctl", {"terminate-session", "c7"}}},
        {"restart", {"systemctl", {"reboot"}}},
        {"shutdown", {"systemctl", {"poweroff"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(command(c.act, "c7").value(), c.tool) << c.act;
}

TEST(SessionPower, UnknownActsAndAMissingSessionAreRefused) {
    for (std::string act : {"hibernate", "Lock", "", "logoff "})
        EXPECT_EQ(command(act, "c7").error().to_string(), "unknown power action: \"" + act + "\"") << act;
    EXPECT_EQ(command("logoff", "").error().to_string(),
              "logging off needs the login session, and XDG_SESSION_ID is not set");
    EXPECT_TRUE(command("lock", "").has_value());
}

} // namespace
} // namespace corvane::session_power
