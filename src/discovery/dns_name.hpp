// Domain names as label lists. Labels are raw bytes: an instance name may hold dots, spaces
// or any UTF-8, so names are never kept as dotted text internally.
#pragma once

#include "base/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::mdns {

inline constexpr std::size_t max_label_size = 63;
inline constexpr std::size_t max_name_wire_size = 255;

struct DnsName {
    std::vector<std::string> labels;

    /// Parses dotted text such as "_ostrel._tcp.local." (a final dot is optional; no escapes).
    static Result<DnsName> parse(std::string_view dotted);

    /// This name with `label` put in front ("Desk" + "_ostrel._tcp.local.").
    DnsName prefixed(std::string label) const;

    /// Bytes the name takes uncompressed on the wire, final zero included.
    std::size_t wire_size() const;

    /// Dotted text with a final dot; dots and backslashes inside labels are escaped.
    std::string to_text() const;

    /// DNS names compare case-insensitively in ASCII.
    friend bool operator==(const DnsName& a, const DnsName& b);
};

/// Checks label sizes and the total size; the error says which rule was broken.
Result<void> validate_name(const DnsName& name);

/// ASCII lower case, as names are compared.
std::string ascii_lower(std::string_view text);

} // namespace corvane::mdns
