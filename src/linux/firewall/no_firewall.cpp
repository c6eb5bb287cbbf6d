// Linux: the firewall is not read (there is no one firewall to ask): the verdict is "unknown".
#include "firewall/reading.hpp"

namespace corvane::firewall {
namespace {

class UnreadFirewall final : public FirewallProbe {
public:
    Reading read(const std::string&) override { return {}; }
};

} // namespace

std::unique_ptr<FirewallProbe> make_probe() { return std::make_unique<UnreadFirewall>(); }
bool probe_reads_firewall() { return false; }

} // namespace corvane::firewall
