// One DNS-SD service and the records that publish it.
#pragma once

#include "discovery/records.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::mdns {

inline constexpr std::uint32_t host_record_ttl = 120;   // SRV, A, AAAA
inline constexpr std::uint32_t other_record_ttl = 4500; // PTR, TXT

using TxtPairs = std::vector<std::pair<std::string, std::string>>;

struct ServiceInfo {
    DnsName service_type; // "_ostrel._tcp.local."
    std::string instance; // one label, used as given
    DnsName host;         // "desk.local."
    std::uint16_t port = 0;
    TxtPairs txt;

    /// Checks every part; the error names the part that is malformed.
    static Result<ServiceInfo> create(std::string_view service_type, std::string instance, std::string_view host,
                                      std::uint16_t port, TxtPairs txt);

    DnsName instance_name() const { return service_type.prefixed(instance); }
};

/// The addresses published for the host on one interface.
struct HostAddresses {
    std::vector<std::array<std::uint8_t, 4>> v4;
    std::vector<std::array<std::uint8_t, 16>> v6;
};

/// "key=value" strings in the given order.
std::vector<std::string> txt_strings(const TxtPairs& pairs);

/// The service-type enumeration name "_services._dns-sd._udp.local.".
const DnsName& service_enumeration_name();

/// Every record of the service on one interface: the two PTRs (shared), then SRV, TXT and the
/// host's addresses (unique, marked cache-flush).
std::vector<ResourceRecord> service_records(const ServiceInfo& info, const HostAddresses& addresses);

/// "Name (2)" for "Name", "Name (3)" for "Name (2)"; host labels get "-2", "-3".
std::string next_instance_name(const std::string& instance);
std::string next_host_label(const std::string& label);

} // namespace corvane::mdns
