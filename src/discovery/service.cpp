/*
 * Checks the description of a service, turns it into DNS records and derives new names after a
 * conflict. ServiceInfo::create returns an object only when each part has passed its check, and
 * service_records combines that object with one set of host addresses, so the same service can be
 * published with different addresses per interface. The renaming functions share two helpers: one
 * reads an existing counter, the other shortens the base so that the raised counter still fits in
 * a label.
 */
#include "discovery/service.hpp"

#include "base/text.hpp"

#include <fmt/format.h>

#include <charconv>

namespace corvane::mdns {
namespace {

Result<void> check_service_type(const DnsName& type) {
    const auto& l = type.labels;
    // The first label's size includes the underscore, leaving 1 to 15 bytes for the name itself.
    // "_http._tcp.local." has the minimum of three labels.
    if (l.size() < 3 || l[0].size() < 2 || l[0].size() > 16 || l[0][0] != '_')
        return Error("service type must read \"_name._tcp.domain.\"");
    auto proto = ascii_lower(l[1]);
    if (proto != "_tcp" && proto != "_udp") return Error("service protocol must be _tcp or _udp");
    return ok();
}

Result<void> check_txt(const TxtPairs& txt) {
    for (const auto& [key, value] : txt) {
        if (key.empty()) return Error("empty TXT key");
        // '=' ends the key in the written entry, so a key holding one would be read back shorter.
        // Bytes above ASCII fail whether char is signed (negative) or unsigned (above 0x7E).
        for (char c : key)
            if (c < 0x20 || c > 0x7E || c == '=') return Error("TXT key " + quote_text(key) + " has a character keys cannot hold");
        // The extra 1 is the '='. An entry is sent behind a single length byte, so a 5-byte key
        // leaves room for a 249-byte value.
        if (key.size() + 1 + value.size() > 255) return Error("TXT entry " + quote_text(key) + " is longer than 255 bytes");
    }
    return ok();
}

// Splits "Name (7)" into "Name" and 7; gives 1 when there is no such suffix.
std::pair<std::string, unsigned> split_counter(const std::string& text, std::string_view open, std::string_view close) {
    if (text.size() > close.size() && text.ends_with(close)) {
        auto body = text.substr(0, text.size() - close.size());
        // Searches from the end so that only the last counter is taken: "Name (2) (7)" gives "Name
        // (2)" and 7.
        auto at = body.rfind(open);
        if (at != std::string::npos) {
            unsigned n = 0;
            auto digits = std::string_view(body).substr(at + open.size());
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
            // Accepts only what a rename could have produced. "(1)", "(07)", trailing letters and
            // numbers too large for unsigned all count as part of the name, which is then kept
            // whole.
            if (ec == std::errc{} && end == digits.data() + digits.size() && n >= 2 && !digits.empty() && digits[0] != '0')
                return {body.substr(0, at), n};
        }
    }
    return {text, 1};
}

// Cuts at a UTF-8 character boundary so the label plus its suffix fits in one label.
std::string fit_label(std::string base, std::size_t suffix_size) {
    if (base.size() + suffix_size <= max_label_size) return base;
    // base[cut] is the first byte to be dropped. If it is a UTF-8 continuation byte, the cut moves
    // back to the start of that character and drops it whole: a cut at 59 inside a two-byte
    // character becomes 58.
    std::size_t cut = max_label_size - suffix_size;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
    return base;
}

} // namespace

Result<ServiceInfo> ServiceInfo::create(std::string_view service_type, std::string instance, std::string_view host,
                                        std::uint16_t port, TxtPairs txt) {
    ServiceInfo info;
    auto type = DnsName::parse(service_type);
    if (!type) return type.error().context("service type " + quote_text(service_type));
    if (auto valid = check_service_type(*type); !valid) return valid.error();
    info.service_type = std::move(*type);

    if (instance.empty()) return Error("empty instance name");
    if (instance.size() > max_label_size)
        return Error(fmt::format("instance name {} is longer than {} bytes", quote_text(instance), max_label_size));
    // Taken as it stands and not through DnsName::parse, unlike the type and the host.
    info.instance = std::move(instance);
    if (auto valid = validate_name(info.instance_name()); !valid) return valid.error().context("instance name");

    auto host_name = DnsName::parse(host);
    if (!host_name) return host_name.error().context("host name " + quote_text(host));
    if (host_name->labels.size() < 2) return Error("host name " + quote_text(host) + " has no domain");
    info.host = std::move(*host_name);

    if (auto valid = check_txt(txt); !valid) return valid.error();
    info.port = port;
    info.txt = std::move(txt);
    return info;
}

std::vector<std::string> txt_strings(const TxtPairs& pairs) {
    std::vector<std::string> out;
    out.reserve(pairs.size());
    // An empty value still gives "key=", and an empty list stays empty.
    for (const auto& [key, value] : pairs) out.push_back(key + "=" + value);
    return out;
}

const DnsName& service_enumeration_name() {
    static const DnsName name{{"_services", "_dns-sd", "_udp", "local"}};
    return name;
}

std::vector<ResourceRecord> service_records(const ServiceInfo& info, const HostAddresses& addresses) {
    auto instance = info.instance_name();
    std::vector<ResourceRecord> out;
    // The PTR records have cache_flush false because other hosts may hold records under the same
    // names; the SRV, TXT and address records are ours alone and set it. Probing relies on this
    // flag to choose what to claim. Without addresses, four records remain.
    out.push_back({service_enumeration_name(), rr_type::ptr, class_in, false, other_record_ttl, info.service_type});
    out.push_back({info.service_type, rr_type::ptr, class_in, false, other_record_ttl, instance});
    out.push_back({instance, rr_type::srv, class_in, true, host_record_ttl, SrvData{0, 0, info.port, info.host}});
    out.push_back({instance, rr_type::txt, class_in, true, other_record_ttl, txt_strings(info.txt)});
    for (const auto& a : addresses.v4) out.push_back({info.host, rr_type::a, class_in, true, host_record_ttl, a});
    for (const auto& a : addresses.v6) out.push_back({info.host, rr_type::aaaa, class_in, true, host_record_ttl, a});
    return out;
}

std::string next_instance_name(const std::string& instance) {
    // "Printer" counts as 1 and becomes "Printer (2)", then "Printer (3)". The counter is split
    // off before trimming, so repeated renames do not pile up suffixes.
    auto [base, n] = split_counter(instance, " (", ")");
    auto suffix = fmt::format(" ({})", n + 1);
    return fit_label(base, suffix.size()) + suffix;
}

std::string next_host_label(const std::string& label) {
    // The closing text is empty, so the digits must end the label: "node-9" becomes "node-10".
    // "node-1" becomes "node-1-2", since counters start at 2.
    auto [base, n] = split_counter(label, "-", "");
    auto suffix = fmt::format("-{}", n + 1);
    return fit_label(base, suffix.size()) + suffix;
}

} // namespace corvane::mdns
