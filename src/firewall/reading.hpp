// What the firewall and the network say, as plain data: read without elevation on Windows
// (src/win/firewall/), made by hand in tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::firewall {

/// The firewall's profiles as its policy numbers them (NET_FW_PROFILE2_*); masks combine them.
enum Profile : std::uint32_t { domain = 1, private_profile = 2, public_profile = 4, all_profiles = 0x7fffffff };

/// What the network list manager calls the network that carries the pairing address.
enum class NetworkCategory { unknown, public_network, private_network, domain_network };

/// One firewall rule, as far as the verdict needs it.
struct Rule {
    std::string name;
    bool inbound = true;
    bool allow = true;
    bool enabled = true;
    std::uint32_t profiles = all_profiles;
    /// The program it is limited to (any program when empty), as the firewall spells it.
    std::string application;
    /// "*" or empty for any; otherwise numbers and ranges, separated by commas ("1978,8000-8100").
    std::string local_ports;
    /// 6 (TCP), 17 (UDP) or 256 (any).
    std::int32_t protocol = 256;

    bool operator==(const Rule&) const = default;
};

/// One profile's settings; each is absent when the firewall did not say.
struct ProfileSettings {
    std::optional<bool> enabled;
    std::optional<bool> block_all_inbound;
    std::optional<bool> default_inbound_allows;
};

struct Reading {
    /// The profiles in force now; absent when the firewall did not say.
    std::optional<std::uint32_t> current_profiles;
    ProfileSettings domain_settings, private_settings, public_settings;
    /// Absent when the rules could not be read.
    std::optional<std::vector<Rule>> rules;
    NetworkCategory category = NetworkCategory::unknown;

    const ProfileSettings& settings(Profile profile) const;
};

/// Reads the firewall and the network without elevation. Every call may block for a moment:
/// callers use a thread of their own.
class FirewallProbe {
public:
    virtual ~FirewallProbe() = default;
    /// `pairing_address` picks the network whose category counts ("192.168.1.20"); empty for
    /// the network of the route to the internet.
    virtual Reading read(const std::string& pairing_address) = 0;
};

/// The probe of the system this program was built for (Linux reads nothing).
std::unique_ptr<FirewallProbe> make_probe();
/// Whether this system's probe reads a firewall at all.
bool probe_reads_firewall();

} // namespace corvane::firewall
