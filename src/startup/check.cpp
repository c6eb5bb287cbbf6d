#include "startup/check.hpp"

#include "base/platform.hpp"
#include "base/text.hpp"
#include "desktop/desktop.hpp"
#include "firewall/reading.hpp"
#include "pairing/banner.hpp"

namespace corvane {

std::string check_report(const CheckFacts& facts) {
    std::string out;
    for (const auto& line : firewall::check_lines(facts.firewall, facts.firewall_read)) out += line + "\n";
    if (facts.display)
        out += *facts.display ? "Display: reachable\n"
                              : "Display: not reachable (DISPLAY is unset or cannot be reached): input and the "
                                "desktop actions are not available\n";
    if (facts.display == false) out += "Input: not available without a display\n";
    else if (!facts.input_known) out += "Input: reaches the window in front\n";
    else if (facts.refusal) out += "Input: does not reach the window in front: " + *facts.refusal + "\n";
    else out += "Input: reaches the window in front\n";
    return out;
}

CheckFacts check_facts(std::uint16_t port) {
    CheckFacts facts;
    facts.firewall_read = firewall::probe_reads_firewall();
    if (facts.firewall_read) {
        auto exe = platform::current_exe();
        facts.firewall = firewall::assess(firewall::make_probe()->read(lan_ip()), exe ? path_to_utf8(*exe) : "", port);
    }
    auto desktop = make_desktop();
    facts.display = desktop->display_reachable();
    if (auto gate = desktop->input_gate()) facts.refusal = gate->refusal();
    else facts.input_known = false;
    return facts;
}

} // namespace corvane
