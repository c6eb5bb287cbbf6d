#include "firewall/verdict.hpp"

#include "install/install_plan.hpp"

#include <algorithm>
#include <charconv>

namespace corvane::firewall {

const ProfileSettings& Reading::settings(Profile profile) const {
    if (profile == domain) return domain_settings;
    if (profile == private_profile) return private_settings;
    return public_settings;
}

namespace {

std::optional<Profile> profile_of(NetworkCategory category) {
    switch (category) {
    case NetworkCategory::public_network: return public_profile;
    case NetworkCategory::private_network: return private_profile;
    case NetworkCategory::domain_network: return domain;
    case NetworkCategory::unknown: break;
    }
    return std::nullopt;
}

// The profile that decides: the network's own, else the most exposed one in force.
std::optional<Profile> judged_profile(const Reading& reading) {
    if (auto own = profile_of(reading.category)) return own;
    if (!reading.current_profiles) return std::nullopt;
    for (Profile p : {public_profile, private_profile, domain})
        if (*reading.current_profiles & p) return p;
    return std::nullopt;
}

std::optional<std::uint32_t> number(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool is_any(std::string_view ports) {
    ports = trimmed(ports);
    return ports.empty() || ports == "*";
}

// A rule that is about this program: it names the program, or (for any program) names the port.
bool names_us(const Rule& rule, std::string_view program, std::uint16_t port) {
    if (!rule.enabled || !rule.inbound || (rule.protocol != 6 && rule.protocol != 256)) return false;
    if (!rule.application.empty())
        return same_program(rule.application, program) && ports_include(rule.local_ports, port);
    return !is_any(rule.local_ports) && ports_include(rule.local_ports, port);
}

} // namespace

bool ports_include(std::string_view ports, std::uint16_t port) {
    if (is_any(ports)) return true;
    while (!ports.empty()) {
        auto comma = ports.find(',');
        auto part = trimmed(ports.substr(0, comma));
        ports = comma == std::string_view::npos ? std::string_view() : ports.substr(comma + 1);
        auto dash = part.find('-');
        auto low = number(trimmed(part.substr(0, dash)));
        auto high = dash == std::string_view::npos ? low : number(trimmed(part.substr(dash + 1)));
        if (low && high && *low <= port && port <= *high) return true;
    }
    return false;
}

bool same_program(std::string_view a, std::string_view b) {
    auto fold = [](char c) {
        if (c == '/') return '\\';
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

Verdict judge(const Reading& reading, std::string_view program, std::uint16_t port) {
    auto profile = judged_profile(reading);
    if (!profile) return Verdict::unknown;
    const auto& settings = reading.settings(*profile);
    if (!settings.enabled) return Verdict::unknown;
    if (!*settings.enabled) return Verdict::reachable;
    if (settings.block_all_inbound.value_or(false)) return Verdict::blocked;
    if (!reading.rules) return Verdict::unknown;

    bool block_here = false, allow_here = false, allow_private = false;
    for (const auto& rule : *reading.rules) {
        if (!names_us(rule, program, port)) continue;
        bool here = (rule.profiles & *profile) != 0;
        if (!rule.allow) block_here |= here;
        if (rule.allow) allow_here |= here;
        if (rule.allow && (rule.profiles & private_profile)) allow_private = true;
    }
    // Windows answers its own question for both kinds of network at once: allowed on private
    // ones, blocked on public ones. On a public network the cure is the network's setting.
    if (*profile == public_profile && allow_private && !allow_here) return Verdict::private_only_on_public;
    if (block_here) return Verdict::blocked;
    if (allow_here) return Verdict::reachable;
    if (settings.default_inbound_allows.value_or(false)) return Verdict::reachable;
    return Verdict::no_rule;
}

Assessment assess(const Reading& reading, std::string_view program, std::uint16_t port) {
    return {judge(reading, program, port), reading.category};
}

std::optional<std::string> problem_text(const Assessment& a) {
    bool on_public = a.category == NetworkCategory::public_network;
    switch (a.verdict) {
    case Verdict::reachable:
    case Verdict::unknown: return std::nullopt;
    case Verdict::private_only_on_public:
        return "Phones cannot reach this computer: this network is set to Public, and Corvane is allowed on "
               "private networks only. Set it to Private: \"Open network settings...\" in the Corvane icon's menu.";
    case Verdict::blocked:
        if (on_public)
            return "Phones cannot reach this computer: this network is set to Public and a Windows Firewall rule "
                   "blocks Corvane. Set the network to Private, then allow Corvane: both are in the Corvane icon's "
                   "menu.";
        return "Phones cannot reach this computer: a Windows Firewall rule blocks Corvane. Choose \"Allow phones "
               "through Windows Firewall...\" in the Corvane icon's menu (Windows asks for an administrator).";
    case Verdict::no_rule:
        if (on_public)
            return "Phones cannot reach this computer: this network is set to Public and Windows Firewall has no "
                   "rule for Corvane. Set the network to Private, then allow Corvane: both are in the Corvane icon's "
                   "menu.";
        return "Phones may not reach this computer: Windows Firewall has no rule for Corvane yet. Allow it when "
               "Windows asks, or choose \"Allow phones through Windows Firewall...\" in the Corvane icon's menu.";
    }
    return std::nullopt;
}

MenuOffers menu_offers(const Assessment& a) {
    MenuOffers offers;
    offers.allow = a.verdict == Verdict::blocked || a.verdict == Verdict::no_rule || a.verdict == Verdict::unknown;
    offers.network_settings = a.verdict == Verdict::private_only_on_public ||
                              (a.category == NetworkCategory::public_network &&
                               (a.verdict == Verdict::blocked || a.verdict == Verdict::no_rule));
    return offers;
}

std::vector<std::string> delete_program_rules_args(std::string_view program) {
    return {"advfirewall", "firewall", "delete", "rule", "name=all", "dir=in", "program=" + std::string(program)};
}

std::vector<std::vector<std::string>> allow_steps(Verdict verdict, std::string_view program) {
    std::vector<std::vector<std::string>> steps;
    if (verdict == Verdict::blocked) steps.push_back(delete_program_rules_args(program));
    steps.push_back(install_plan::firewall_add_args(program));
    return steps;
}

std::string outcome_text(const Result<void>& action, const Assessment& after) {
    if (!action) return "Phones were not let through Windows Firewall: " + action.error().to_string() + ".";
    if (after.verdict == Verdict::reachable) return reachable_again_text;
    if (auto problem = problem_text(after)) return *problem;
    return "The rule for Corvane was added; Windows does not say whether phones can reach this computer.";
}

std::vector<std::string> check_lines(const Assessment& a, bool read) {
    std::string firewall;
    if (!read) {
        firewall = "not checked on this system";
    } else {
        switch (a.verdict) {
        case Verdict::reachable: firewall = "phones can reach this computer"; break;
        case Verdict::blocked: firewall = "a rule blocks Corvane: phones cannot reach this computer"; break;
        case Verdict::no_rule: firewall = "no rule for Corvane yet: Windows asks at the first connection"; break;
        case Verdict::private_only_on_public:
            firewall = "Corvane is allowed on private networks only, and this network is public";
            break;
        case Verdict::unknown: firewall = "not known (Windows did not say)"; break;
        }
    }
    std::string network;
    switch (a.category) {
    case NetworkCategory::public_network: network = "public"; break;
    case NetworkCategory::private_network: network = "private"; break;
    case NetworkCategory::domain_network: network = "domain"; break;
    case NetworkCategory::unknown: network = read ? "not known" : "not checked on this system"; break;
    }
    return {"Firewall: " + firewall, "Network: " + network};
}

void remove_rule(const std::function<std::optional<bool>()>& exists, const std::function<void()>& plain_delete,
                 const std::function<void()>& elevated_delete) {
    if (exists() == false) return;
    plain_delete();
    if (exists() == true) elevated_delete();
}

std::optional<bool> has_rule_named(const Reading& reading, std::string_view name) {
    if (!reading.rules) return std::nullopt;
    return std::any_of(reading.rules->begin(), reading.rules->end(), [&](const Rule& r) { return r.name == name; });
}

} // namespace corvane::firewall
