// Resource records and messages as this responder reads and writes them.
#pragma once

#include "discovery/dns_name.hpp"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace corvane::mdns {

namespace rr_type {
inline constexpr std::uint16_t a = 1;
inline constexpr std::uint16_t ptr = 12;
inline constexpr std::uint16_t txt = 16;
inline constexpr std::uint16_t aaaa = 28;
inline constexpr std::uint16_t srv = 33;
inline constexpr std::uint16_t nsec = 47;
inline constexpr std::uint16_t any = 255;
} // namespace rr_type

inline constexpr std::uint16_t class_in = 1;
inline constexpr std::uint16_t class_any = 255;
/// Top bit of the class: "unicast response wanted" in questions, "cache flush" in records.
inline constexpr std::uint16_t class_top_bit = 0x8000;

struct SrvData {
    std::uint16_t priority = 0;
    std::uint16_t weight = 0;
    std::uint16_t port = 0;
    DnsName target;
};

struct NsecData {
    DnsName next;
    std::set<std::uint16_t> types; // only types below 256 are written (one bitmap window)
};

/// The data of a record. Types whose data holds names are decoded so names can be compressed
/// when written and compared case-insensitively; anything else stays raw bytes.
using RecordData = std::variant<std::vector<std::uint8_t>,   // raw
                                std::array<std::uint8_t, 4>, // A
                                std::array<std::uint8_t, 16>,// AAAA
                                DnsName,                     // PTR
                                SrvData,                     // SRV
                                std::vector<std::string>,    // TXT strings
                                NsecData>;                   // NSEC

struct ResourceRecord {
    DnsName name;
    std::uint16_t type = 0;
    std::uint16_t rclass = class_in; // without the cache-flush bit
    bool cache_flush = false;
    std::uint32_t ttl = 0;
    RecordData data;
};

/// The record data as uncompressed wire bytes; with `lower_names` the names in it are lower-cased,
/// which gives the form two records are compared by.
std::vector<std::uint8_t> canonical_data(const ResourceRecord& record, bool lower_names = true);

/// Same owner name, type, class and data (TTL and cache-flush aside).
bool same_record(const ResourceRecord& a, const ResourceRecord& b);

struct Question {
    DnsName name;
    std::uint16_t type = 0;
    std::uint16_t qclass = class_in; // without the unicast-response bit
    bool unicast_response = false;
};

namespace flags {
inline constexpr std::uint16_t response = 0x8000;
inline constexpr std::uint16_t authoritative = 0x0400;
inline constexpr std::uint16_t truncated = 0x0200;
inline constexpr std::uint16_t opcode_mask = 0x7800;
} // namespace flags

struct Message {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::vector<Question> questions;
    std::vector<ResourceRecord> answers;
    std::vector<ResourceRecord> authorities;
    std::vector<ResourceRecord> additionals;

    bool is_response() const { return (flags & flags::response) != 0; }
};

} // namespace corvane::mdns
