// The one verdict on whether phones can reach this computer, drawn from a firewall reading, and
// what it makes the program say and offer: the notice and the pairing page's line, the icon's
// menu items, the netsh steps of "Allow phones through Windows Firewall...", and `--check`'s lines.
#pragma once

#include "base/error.hpp"
#include "firewall/reading.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::firewall {

enum class Verdict {
    reachable,              // the firewall is off for this network, or a rule allows the program
    blocked,                // a rule blocks the program or its port (a block rule wins)
    no_rule,                // nothing allows it yet: Windows asks at the first connection, or drops it
    private_only_on_public, // allowed on private networks only, and this network is public
    unknown,                // the firewall did not say enough
};

/// The verdict with the network's category: everything the words depend on.
struct Assessment {
    Verdict verdict = Verdict::unknown;
    NetworkCategory category = NetworkCategory::unknown;

    bool operator==(const Assessment&) const = default;
};

/// Draws the verdict for the program at `program` (its full path) listening on TCP `port`. The
/// profile judged is that of the network's category, else the most exposed profile in force.
/// Only rules that name the program, or name the port explicitly, count.
Verdict judge(const Reading& reading, std::string_view program, std::uint16_t port);
Assessment assess(const Reading& reading, std::string_view program, std::uint16_t port);

/// Whether a rule's local ports ("*", "1978", "80,1978-1980") include `port`.
bool ports_include(std::string_view ports, std::uint16_t port);
/// The same program to the firewall: letter case and "/" against "\" make no difference.
bool same_program(std::string_view a, std::string_view b);

/// What the notice and the pairing page say when phones cannot (or may not) reach this
/// computer; nothing when they can, or when the firewall did not say.
std::optional<std::string> problem_text(const Assessment& assessment);
/// The notice when phones can reach this computer again after a problem was shown.
inline constexpr const char* reachable_again_text = "Phones can reach this computer now.";

/// The items the icon's menu offers for the assessment.
struct MenuOffers {
    bool allow = false;            // "Allow phones through Windows Firewall..."
    bool network_settings = false; // "Open network settings..." (a network set to Public)
    bool operator==(const MenuOffers&) const = default;
};
MenuOffers menu_offers(const Assessment& assessment);
inline constexpr const char* allow_item = "Allow phones through Windows Firewall...";
inline constexpr const char* network_item = "Open network settings...";
/// The page of the network's settings, where a network is set to Private.
inline constexpr const char* network_settings_uri = "ms-settings:network-status";

/// The netsh runs (each an elevated start) that let phones through for the verdict: the rule of
/// the install; first, when a rule blocks the program, the removal of its inbound rules, as a
/// block rule would win over the one added.
std::vector<std::vector<std::string>> allow_steps(Verdict verdict, std::string_view program);
/// netsh's arguments that remove every inbound rule naming the program.
std::vector<std::string> delete_program_rules_args(std::string_view program);

/// The error of an elevated start the user answered No to.
inline constexpr const char* declined_text = "the administrator's question was declined";
/// The notice after the menu's action: its failure, or what the firewall says now.
std::string outcome_text(const Result<void>& action, const Assessment& after);

/// `--check`'s two lines, "Firewall: ..." and "Network: ..."; `read` false where this system's
/// firewall is not read at all.
std::vector<std::string> check_lines(const Assessment& assessment, bool read = true);

/// Removes the install's rule: nothing when `exists` says there is none; else the plain delete,
/// and the elevated one only when `exists` then says the rule is still there. Where the rules
/// cannot be read (`exists` gives nothing), the plain delete is all.
void remove_rule(const std::function<std::optional<bool>()>& exists, const std::function<void()>& plain_delete,
                 const std::function<void()>& elevated_delete);

/// Whether any rule is named `name` (the install's rule is "Corvane"); absent when the rules
/// could not be read.
std::optional<bool> has_rule_named(const Reading& reading, std::string_view name);

} // namespace corvane::firewall
