// `--check`: what this computer allows the program, in plain lines: the firewall's verdict and
// the network's category, whether input reaches the window in front, and (Linux) whether a
// display can be reached.
#pragma once

#include "firewall/verdict.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

struct CheckFacts {
    firewall::Assessment firewall;
    bool firewall_read = true;            // false where this system's firewall is not read
    std::optional<std::string> refusal;   // why input cannot reach the window in front; nothing when it can
    bool input_known = true;              // false where nothing can be said of the window in front
    std::optional<bool> display;          // whether a display is reachable, where that is the question
};

/// The report, one line each, ending with a line break.
std::string check_report(const CheckFacts& facts);

/// Gathers the facts of this computer now, for a server on `port`. A report writes nothing: the
/// configuration is not read (its first read would create it).
CheckFacts check_facts(std::uint16_t port);

} // namespace corvane
