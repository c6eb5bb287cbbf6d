/*
 * Checks how named desktop actions become key presses or one started tool, without touching the
 * machine the test runs on. The volume, media and mute tests hand in a recording key presser and
 * the power tests a lambda in place of the process starter, so a test sees what an action asked
 * for and can make it fail. The volume table goes through volume_steps for the plan and then
 * step_volume for the presses, and the two must agree on key, count and level. Errors are compared
 * as whole strings, so their wording is part of what is tested.
 */
#include "desktop/actions.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::actions {
namespace {

// A keyboard that records the keys pressed and fails the press numbered `fail_at` (from 1).
struct Keyboard {
    std::vector<std::uint16_t> pressed;
    // 0 means no press fails, because the comparison is against size() + 1, which starts at 1.
    std::size_t fail_at = 0;

    // The returned function holds `this`, so the keyboard must outlive it and must not be moved
    // while it is in use.
    PressKey presser() {
        return [this](std::uint16_t vk) -> Result<void> {
            // A refused press is not recorded, so `pressed` holds successes only: with fail_at = 5
            // it has four entries when the fifth press fails.
            if (pressed.size() + 1 == fail_at) return Error("SendInput accepted 0 of 2 events");
            pressed.push_back(vk);
            return ok();
        };
    }
};

TEST(Actions, VolumeActsPressTowardsTheirLevelAndReportIt) {
    constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
    // Taking 50 away from this value would overflow, so a level has to be brought into 0..100
    // before its distance is worked out.
    constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* act;
        std::optional<std::int64_t> value;
        VolumeSteps expected;
    };
    // The numbers fit a start at 50 and two points per press, rounded down. 75 is 25 away, which
    // gives 12 presses; 49 is 1 away, which gives none, yet 49 is still the level reported. The
    // key is volume up only for a target above 50, so 50 itself and a missing value come out as
    // volume down with no presses.
    const Case cases[] = {
        {"vol_up", std::nullopt, {vk_volume_up, 3, 56}},
        {"vol_up", 0, {vk_volume_up, 3, 56}}, // a value means nothing to vol_up
        {"vol_down", std::nullopt, {vk_volume_down, 3, 44}},
        {"vol_down", 100, {vk_volume_down, 3, 44}},
        {"vol_set", 75, {vk_volume_up, 12, 75}},
        {"vol_set", 49, {vk_volume_down, 0, 49}},
        {"vol_set", 48, {vk_volume_down, 1, 48}},
        {"vol_set", 50, {vk_volume_down, 0, 50}},
        {"vol_set", 51, {vk_volume_up, 0, 51}},
        {"vol_set", 52, {vk_volume_up, 1, 52}},
        {"vol_set", 0, {vk_volume_down, 25, 0}},
        {"vol_set", 100, {vk_volume_up, 25, 100}},
        {"vol_set", 250, {vk_volume_up, 25, 100}},
        {"vol_set", -10, {vk_volume_down, 25, 0}},
        {"vol_set", i64_max, {vk_volume_up, 25, 100}},
        {"vol_set", i64_min, {vk_volume_down, 25, 0}},
        {"vol_set", std::nullopt, {vk_volume_down, 0, 50}},
        // Only the dispatcher's three acts arrive here; anything else steps down.
        {"Vol_Up", std::nullopt, {vk_volume_down, 3, 44}},
    };
    for (const auto& c : cases) {
        auto label = std::string(c.act) + " " + (c.value ? std::to_string(*c.value) : "none");
        EXPECT_EQ(volume_steps(c.act, c.value), c.expected) << label;
        Keyboard keyboard;
        EXPECT_EQ(step_volume(keyboard.presser(), c.act, c.value).value(), c.expected.level) << label;
        // The parentheses choose the count-and-value constructor, so 3 presses give three copies
        // of the key and 0 presses an empty vector.
        EXPECT_EQ(keyboard.pressed, std::vector<std::uint16_t>(c.expected.presses, c.expected.key)) << label;
    }
}

TEST(Actions, AFailedPressEndsTheVolumeChangeWithItsError) {
    // Going from 50 to 0 takes 25 presses, so the fifth falls well inside the run.
    Keyboard keyboard{.fail_at = 5};
    auto level = step_volume(keyboard.presser(), "vol_set", 0);
    ASSERT_FALSE(level);
    EXPECT_EQ(level.error().to_string(), "SendInput accepted 0 of 2 events");
    EXPECT_EQ(keyboard.pressed.size(), 4u); // the presses before the failure stay made
}

TEST(Actions, MediaActsPressTheirKeyOnceAndUnknownActsAreQuoted) {
    struct Case {
        std::string act;
        std::optional<std::uint16_t> key;
        const char* error;
    };
    // The last row feeds in a real quote, backslash and newline, while the raw string expects each
    // as a two-character escape, which keeps the error on one line.
    const Case cases[] = {
        {"play_pause", 0xB3, nullptr},
        {"next", 0xB0, nullptr},
        {"prev", 0xB1, nullptr},
        {"Play_Pause", std::nullopt, R"(unknown media action: "Play_Pause")"},
        {"mute", std::nullopt, R"(unknown media action: "mute")"}, // mute has its own operation
        {"", std::nullopt, R"(unknown media action: "")"},
        {"a\"b\\c\nd", std::nullopt, R"(unknown media action: "a\"b\\c\nd")"},
    };
    for (const auto& c : cases) {
        Keyboard keyboard;
        auto done = media(keyboard.presser(), c.act);
        if (c.key) {
            EXPECT_TRUE(done) << c.act;
            EXPECT_EQ(keyboard.pressed, std::vector<std::uint16_t>{*c.key}) << c.act;
        } else {
            ASSERT_FALSE(done) << c.act;
            EXPECT_EQ(done.error().to_string(), c.error);
            EXPECT_TRUE(keyboard.pressed.empty()) << c.act;
        }
    }
    Keyboard keyboard;
    EXPECT_TRUE(mute_toggle(keyboard.presser()));
    EXPECT_EQ(keyboard.pressed, std::vector<std::uint16_t>{0xAD});
}

TEST(Actions, PowerActsRunTheirToolWithExactlyItsArguments) {
    struct Case {
        const char* act;
        ToolCommand expected;
    };
    const Case cases[] = {
        {"lock", {"rundll32.exe", {"user32.dll,LockWorkStation"}}},
        {"sleep", {"rundll32.exe", {"powrprof.dll,SetSuspendState", "0,1,0"}}},
        {"logoff", {"shutdown.exe", {"/l"}}},
        {"restart", {"shutdown.exe", {"/r", "/t", "0"}}},
        {"shutdown", {"shutdown.exe", {"/s", "/t", "0"}}},
    };
    for (const auto& c : cases) {
        std::vector<ToolCommand> started;
        // The runner notes the command and then fails, so one call checks both the exact arguments
        // and the way an error travels back.
        auto run = [&](const std::string& program, const std::vector<std::string>& args) -> Result<void> {
            started.push_back({program, args});
            return Error(program + " exited with exit code: 3");
        };
        auto done = power(run, c.act);
        // Comparing with a one-element vector also proves that the failed tool is not started a
        // second time.
        EXPECT_EQ(started, std::vector<ToolCommand>{c.expected}) << c.act;
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().to_string(), c.expected.program + " exited with exit code: 3"); // passed on as it is
    }
    // Acts match exactly: another case, a trailing space or an empty string is refused before the
    // runner is called.
    for (const char* unknown : {"Lock", "reboot", "shutdown ", ""}) {
        bool started = false;
        auto done = power([&](const std::string&, const std::vector<std::string>&) -> Result<void> {
            started = true;
            return ok();
        }, unknown);
        ASSERT_FALSE(done) << unknown;
        EXPECT_EQ(done.error().to_string(), std::string("unknown power action: \"") + unknown + "\"");
        EXPECT_FALSE(started) << unknown;
    }
}

TEST(Actions, ExitStatusWording) {
    struct Case {
        std::uint32_t code;
        const char* error;
    };
    // Codes are written in decimal up to 0x7FFFFFFF and in lower-case hex once the top bit is set.
    const Case cases[] = {
        {0, nullptr},
        {1, "shutdown.exe exited with exit code: 1"},
        {3, "shutdown.exe exited with exit code: 3"},
        {0x7FFFFFFF, "shutdown.exe exited with exit code: 2147483647"},
        {0x80000000, "shutdown.exe exited with exit code: 0x80000000"},
        {0xC0000005, "shutdown.exe exited with exit code: 0xc0000005"},
        {0xFFFFFFFF, "shutdown.exe exited with exit code: 0xffffffff"},
    };
    for (const auto& c : cases) {
        auto checked = check_exit("shutdown.exe", c.code);
        if (!c.error) EXPECT_TRUE(checked) << c.code;
        else EXPECT_EQ(checked.error().to_string(), c.error) << c.code;
    }
}

} // namespace
} // namespace corvane::actions
