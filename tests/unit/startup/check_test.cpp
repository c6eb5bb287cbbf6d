#include "startup/check.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

CheckFacts facts(firewall::Assessment firewall, bool read, std::optional<std::string> refusal, bool input_known,
                 std::optional<bool> display) {
    CheckFacts f;
    f.firewall = firewall;
    f.firewall_read = read;
    f.refusal = std::move(refusal);
    f.input_known = input_known;
    f.display = display;
    return f;
}

TEST(CheckReport, SaysTheFirewallTheNetworkTheInputAndTheDisplayWhereEachIsAQuestion) {
    using firewall::NetworkCategory;
    using firewall::Verdict;
    struct Case {
        const char* what;
        CheckFacts facts;
        std::string report;
    };
    const Case cases[] = {
        {"Windows, all well", facts({Verdict::reachable, NetworkCategory::private_network}, true, std::nullopt, true, std::nullopt),
         "Firewall: phones can reach this computer\nNetwork: private\nInput: reaches the window in front\n"},
        {"Windows, an administrator's window in front",
         facts({Verdict::no_rule, NetworkCategory::domain_network}, true,
               "the window in front runs as administrator, so input cannot reach it", true, std::nullopt),
         "Firewall: no rule for Corvane yet: Windows asks at the first connection\nNetwork: domain\n"
         "Input: does not reach the window in front: the window in front runs as administrator, so input cannot "
         "reach it\n"},
        {"Linux with a display", facts({}, false, std::nullopt, false, true),
         "Firewall: not checked on this system\nNetwork: not checked on this system\nDisplay: reachable\n"
         "Input: reaches the window in front\n"},
        {"Linux without one", facts({}, false, std::nullopt, false, false),
         "Firewall: not checked on this system\nNetwork: not checked on this system\n"
         "Display: not reachable (DISPLAY is unset or cannot be reached): input and the desktop actions are not "
         "available\nInput: not available without a display\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(check_report(c.facts), c.report) << c.what;
}

} // namespace
} // namespace corvane
