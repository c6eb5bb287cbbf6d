/*
 * Builds, measures, compares and prints names held as lists of raw labels. `parse` splits dotted
 * text and passes the result through `validate_name`, which relies on `wire_size` for the total
 * limit. `prefixed` does no such check, so a name built with it can exceed the limits until
 * `validate_name` is called.
 */
#include "discovery/dns_name.hpp"

#include "base/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane::mdns {

// Changes only the bytes A to Z, so UTF-8 sequences stay intact and the locale plays no part.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

Result<DnsName> DnsName::parse(std::string_view dotted) {
    // Only one final dot is dropped: "local." parses, "local.." fails with an empty label, and "."
    // is the root.
    if (!dotted.empty() && dotted.back() == '.') dotted.remove_suffix(1);
    DnsName name;
    if (dotted.empty()) return name; // the root
    std::size_t start = 0;
    while (true) {
        auto dot = dotted.find('.', start);
        auto label = dotted.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty()) return Error("empty label in " + quote_text(dotted));
        name.labels.emplace_back(label);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (auto valid = validate_name(name); !valid) return valid.error();
    return name;
}

DnsName DnsName::prefixed(std::string label) const {
    DnsName out;
    out.labels.reserve(labels.size() + 1);
    out.labels.push_back(std::move(label));
    out.labels.insert(out.labels.end(), labels.begin(), labels.end());
    return out;
}

// One length byte per label plus the final zero: "_ostrel._tcp.local." takes 8 + 5 + 6 + 1 = 20.
std::size_t DnsName::wire_size() const {
    std::size_t size = 1;
    for (const auto& label : labels) size += 1 + label.size();
    return size;
}

std::string DnsName::to_text() const {
    std::string out;
    for (const auto& label : labels) {
        for (char c : label) {
            // Without the escape, a dot inside a label would look like a separator. `parse` does
            // not undo it.
            if (c == '.' || c == '\\') out += '\\';
            out += c;
        }
        out += '.';
    }
    return out.empty() ? "." : out;
}

bool operator==(const DnsName& a, const DnsName& b) {
    if (a.labels.size() != b.labels.size()) return false;
    for (std::size_t i = 0; i < a.labels.size(); ++i)
        if (a.labels[i].size() != b.labels[i].size() || ascii_lower(a.labels[i]) != ascii_lower(b.labels[i]))
            return false;
    return true;
}

Result<void> validate_name(const DnsName& name) {
    for (const auto& label : name.labels) {
        if (label.empty()) return Error("empty label");
        if (label.size() > max_label_size)
            return Error(fmt::format("label of {} bytes is longer than {}", label.size(), max_label_size));
    }
    if (name.wire_size() > max_name_wire_size)
        return Error(fmt::format("name of {} bytes is longer than {}", name.wire_size(), max_name_wire_size));
    return ok();
}

} // namespace corvane::mdns
