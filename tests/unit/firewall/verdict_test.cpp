#include "firewall/verdict.hpp"

#include <gtest/gtest.h>

namespace corvane::firewall {
namespace {

constexpr const char* exe = R"(C:\Users\Anna\AppData\Local\Corvane\Corvane.exe)";
constexpr std::uint16_t port = 1978;

ProfileSettings on() { return {true, false, false}; }

// A firewall that is on for every profile, with these rules, on a network of this category.
Reading firewall_with(std::vector<Rule> rules, NetworkCategory category = NetworkCategory::private_network) {
    Reading r;
    r.current_profiles = category == NetworkCategory::public_network ? public_profile : private_profile;
    r.domain_settings = r.private_settings = r.public_settings = on();
    r.rules = std::move(rules);
    r.category = category;
    return r;
}

Rule allow_rule(std::uint32_t profiles, std::string app = exe) { return {"Corvane", true, true, true, profiles, std::move(app), "*", 256}; }
Rule block_rule(std::uint32_t profiles, std::string app = exe) { return {"corvane.exe", true, false, true, profiles, std::move(app), "*", 6}; }

TEST(FirewallVerdict, EachCombinationOfProfilesRulesAndNetworkGivesItsVerdict) {
    auto off_for_private = firewall_with({});
    off_for_private.private_settings.enabled = false;
    auto shields_up = firewall_with({allow_rule(private_profile)});
    shields_up.private_settings.block_all_inbound = true;
    auto unread_rules = firewall_with({});
    unread_rules.rules.reset();
    auto unread_profile = firewall_with({allow_rule(private_profile)});
    unread_profile.private_settings.enabled.reset();
    auto no_category_public_in_force = firewall_with({allow_rule(private_profile)}, NetworkCategory::unknown);
    no_category_public_in_force.current_profiles = private_profile | public_profile;
    auto nothing_said = firewall_with({}, NetworkCategory::unknown);
    nothing_said.current_profiles.reset();
    auto default_allows = firewall_with({});
    default_allows.private_settings.default_inbound_allows = true;
    Rule disabled = allow_rule(private_profile);
    disabled.enabled = false;
    Rule outbound = allow_rule(private_profile);
    outbound.inbound = false;
    Rule udp_only = allow_rule(private_profile);
    udp_only.protocol = 17;
    Rule other_program = allow_rule(all_profiles, R"(C:\Games\game.exe)");
    Rule port_rule{"Port 1978", true, true, true, private_profile, "", "80,1970-1980", 6};
    Rule other_port{"Port 80", true, true, true, private_profile, "", "80", 6};
    Rule any_program_any_port{"Everything", true, false, true, all_profiles, "", "*", 256};

    struct Case {
        const char* what;
        Reading reading;
        Verdict verdict;
    };
    const Case cases[] = {
        {"firewall off for this network", off_for_private, Verdict::reachable},
        {"allowed on private, network private", firewall_with({allow_rule(private_profile)}), Verdict::reachable},
        {"allowed on every profile, network public",
         firewall_with({allow_rule(all_profiles)}, NetworkCategory::public_network), Verdict::reachable},
        {"a block rule wins over an allow rule",
         firewall_with({allow_rule(private_profile), block_rule(private_profile)}), Verdict::blocked},
        {"blocking every inbound connection", shields_up, Verdict::blocked},
        {"no rule at all", firewall_with({}), Verdict::no_rule},
        {"allowed on private only, network public",
         firewall_with({allow_rule(private_profile)}, NetworkCategory::public_network), Verdict::private_only_on_public},
        {"Windows' own answer: private allowed, public blocked, network public",
         firewall_with({allow_rule(private_profile), block_rule(public_profile)}, NetworkCategory::public_network),
         Verdict::private_only_on_public},
        {"blocked on public only, network public, nothing allowed",
         firewall_with({block_rule(public_profile)}, NetworkCategory::public_network), Verdict::blocked},
        {"blocked on public, network private", firewall_with({allow_rule(private_profile), block_rule(public_profile)}),
         Verdict::reachable},
        {"the path in other letters and slashes",
         firewall_with({allow_rule(private_profile, "c:/users/anna/appdata/local/corvane/CORVANE.EXE")}),
         Verdict::reachable},
        {"a disabled rule", firewall_with({disabled}), Verdict::no_rule},
        {"an outbound rule", firewall_with({outbound}), Verdict::no_rule},
        {"a UDP rule", firewall_with({udp_only}), Verdict::no_rule},
        {"another program's rule", firewall_with({other_program}), Verdict::no_rule},
        {"a rule for the port", firewall_with({port_rule}), Verdict::reachable},
        {"a rule for another port", firewall_with({other_port}), Verdict::no_rule},
        {"a rule for any program on any port does not name this one", firewall_with({any_program_any_port}),
         Verdict::no_rule},
        {"inbound allowed by default", default_allows, Verdict::reachable},
        {"the rules could not be read", unread_rules, Verdict::unknown},
        {"the profile could not be read", unread_profile, Verdict::unknown},
        {"no category: the most exposed profile in force counts", no_category_public_in_force,
         Verdict::private_only_on_public},
        {"nothing said at all", nothing_said, Verdict::unknown},
        {"an empty reading", Reading{}, Verdict::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(judge(c.reading, exe, port), c.verdict) << c.what;
}

TEST(FirewallVerdict, PortListsAndRangesAreRead) {
    struct Case {
        const char* ports;
        bool included;
    };
    for (const auto& [ports, included] : std::initializer_list<Case>{
             {"*", true}, {"", true}, {"1978", true}, {"1977", false}, {"80, 1978", true}, {"1970-1980", true},
             {"1979-1990", false}, {"80,443", false}, {"RPC", false}, {"19780", false}, {"1978-", false}})
        EXPECT_EQ(ports_include(ports, port), included) << ports;
}

std::size_t utf16_units(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) units += (c & 0xC0) != 0x80 ? ((c & 0xF8) == 0xF0 ? 2 : 1) : 0;
    return units;
}

TEST(FirewallVerdict, EveryProblemIsSaidInWordsThatFitANoticeAndNamesItsCure) {
    const NetworkCategory categories[] = {NetworkCategory::unknown, NetworkCategory::public_network,
                                          NetworkCategory::private_network, NetworkCategory::domain_network};
    const Verdict problems[] = {Verdict::blocked, Verdict::no_rule, Verdict::private_only_on_public};
    for (auto category : categories) {
        for (auto verdict : problems) {
            auto text = problem_text({verdict, category});
            ASSERT_TRUE(text) << static_cast<int>(verdict);
            EXPECT_LE(utf16_units(*text), 255u) << *text; // a notice's text holds 255 units
            auto offers = menu_offers({verdict, category});
            if (offers.allow) {
                EXPECT_NE(text->find("llow"), std::string::npos) << *text;
            }
            if (offers.network_settings) {
                EXPECT_NE(text->find("Public"), std::string::npos) << *text;
            }
            EXPECT_TRUE(offers.allow || offers.network_settings) << *text;
        }
        EXPECT_FALSE(problem_text({Verdict::reachable, category}));
        EXPECT_FALSE(problem_text({Verdict::unknown, category}));
    }
    EXPECT_EQ(*problem_text({Verdict::private_only_on_public, NetworkCategory::public_network}),
              "Phones cannot reach this computer: this network is set to Public, and Corvane is allowed on private "
              "networks only. Set it to Private: \"Open network settings...\" in the Corvane icon's menu.");
}

TEST(FirewallVerdict, TheMenuOffersTheRuleOrThePublicNetworksSettings) {
    struct Case {
        Verdict verdict;
        NetworkCategory category;
        MenuOffers offers;
    };
    using enum Verdict;
    const auto pub = NetworkCategory::public_network, priv = NetworkCategory::private_network;
    for (const auto& [verdict, category, offers] : std::initializer_list<Case>{
             {reachable, priv, {false, false}},
             {reachable, pub, {false, false}},
             {blocked, priv, {true, false}},
             {no_rule, priv, {true, false}},
             {unknown, priv, {true, false}},
             {unknown, pub, {true, false}},
             {blocked, pub, {true, true}},
             {no_rule, pub, {true, true}},
             // Never widened to public networks: the network's setting is the cure.
             {private_only_on_public, pub, {false, true}},
         })
        EXPECT_EQ(menu_offers({verdict, category}), offers) << static_cast<int>(verdict) << static_cast<int>(category);
}

TEST(FirewallVerdict, AllowingRemovesTheProgramsBlockRulesFirstAndAddsTheInstallsRule) {
    auto add = std::vector<std::string>{"advfirewall", "firewall", "add", "rule", "name=Corvane", "dir=in", "action=allow",
                                        std::string("program=") + exe, "enable=yes", "profile=private"};
    EXPECT_EQ(allow_steps(Verdict::no_rule, exe), (std::vector<std::vector<std::string>>{add}));
    EXPECT_EQ(allow_steps(Verdict::unknown, exe), (std::vector<std::vector<std::string>>{add}));
    EXPECT_EQ(allow_steps(Verdict::blocked, exe),
              (std::vector<std::vector<std::string>>{
                  {"advfirewall", "firewall", "delete", "rule", "name=all", "dir=in", std::string("program=") + exe}, add}));
}

TEST(FirewallVerdict, TheMenusOutcomeSaysTheFailureOrWhatTheFirewallSaysNow) {
    EXPECT_EQ(outcome_text(Error(declined_text), {}),
              "Phones were not let through Windows Firewall: the administrator's question was declined.");
    EXPECT_EQ(outcome_text(Error("netsh exited with exit code: 1"), {}),
              "Phones were not let through Windows Firewall: netsh exited with exit code: 1.");
    EXPECT_EQ(outcome_text(Error(declined_text).context("the rules that blocked Corvane were removed, but its own "
                                                        "rule was not added"),
                           {}),
              "Phones were not let through Windows Firewall: the rules that blocked Corvane were removed, but its own "
              "rule was not added: the administrator's question was declined.");
    EXPECT_EQ(outcome_text(ok(), {Verdict::reachable, NetworkCategory::private_network}), reachable_again_text);
    EXPECT_EQ(outcome_text(ok(), {Verdict::blocked, NetworkCategory::private_network}),
              *problem_text({Verdict::blocked, NetworkCategory::private_network}));
    EXPECT_EQ(outcome_text(ok(), {}),
              "The rule for Corvane was added; Windows does not say whether phones can reach this computer.");
}

TEST(FirewallVerdict, CheckLinesNameTheVerdictAndTheNetwork) {
    EXPECT_EQ(check_lines({Verdict::private_only_on_public, NetworkCategory::public_network}),
              (std::vector<std::string>{"Firewall: Corvane is allowed on private networks only, and this network is public",
                                        "Network: public"}));
    EXPECT_EQ(check_lines({Verdict::reachable, NetworkCategory::domain_network}),
              (std::vector<std::string>{"Firewall: phones can reach this computer", "Network: domain"}));
    EXPECT_EQ(check_lines({}), (std::vector<std::string>{"Firewall: not known (Windows did not say)", "Network: not known"}));
    EXPECT_EQ(check_lines({}, false),
              (std::vector<std::string>{"Firewall: not checked on this system", "Network: not checked on this system"}));
}

TEST(FirewallVerdict, TheUninstallAsksForAnAdministratorOnlyForARuleThePlainDeleteLeft) {
    struct Case {
        const char* what;
        std::vector<std::optional<bool>> exists; // the answers, in turn
        std::string deletes;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"no rule", {false}, ""},
             {"the plain delete removes it", {true, false}, "plain"},
             {"it needs an administrator", {true, true}, "plain elevated"},
             {"the rules cannot be read", {std::nullopt, std::nullopt}, "plain"},
         }) {
        std::size_t asked = 0;
        std::string deletes;
        remove_rule([&] { return c.exists.at(asked++); }, [&] { deletes += "plain"; },
                    [&] { deletes += " elevated"; });
        EXPECT_EQ(deletes, c.deletes) << c.what;
    }
}

TEST(FirewallVerdict, TheInstallsRuleIsFoundByName) {
    EXPECT_EQ(has_rule_named(firewall_with({block_rule(all_profiles)}), "Corvane"), false);
    EXPECT_EQ(has_rule_named(firewall_with({block_rule(all_profiles), allow_rule(private_profile)}), "Corvane"), true);
    EXPECT_EQ(has_rule_named(Reading{}, "Corvane"), std::nullopt);
}

} // namespace
} // namespace corvane::firewall
