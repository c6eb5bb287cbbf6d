/*
 * Checks how the service is presented over mDNS: the instance and host names, the records built
 * from them, the exact TXT bytes, the parts that are refused and the names chosen after a
 * conflict. The record tests go through info_for, which feeds instance_name and txt_pairs into
 * ServiceInfo::create, and then pass the result to service_records. They read the records by
 * position, so the order of the records is pinned here along with their contents.
 */
#include "base/platform.hpp"
#include "discovery/discovery.hpp"
#include "discovery/packet.hpp"
#include "discovery/service.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using mdns::DnsName;
using mdns::ResourceRecord;
namespace rr_type = mdns::rr_type;

const std::string server_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Takes value() of the result without a check, so it is only for parts that create accepts. The
// test for malformed parts calls create itself.
mdns::ServiceInfo info_for(const std::string& name, std::uint16_t port) {
    return mdns::ServiceInfo::create(mdns_service_type, instance_name(name, port), "desk.local.", port, txt_pairs(server_id))
        .value();
}

TEST(MdnsServiceTest, InstanceNameCarriesThePortUnlessDefault) {
    EXPECT_EQ(instance_name("Desk", 1978), "Desk");
    EXPECT_EQ(instance_name("Desk", 2000), "Desk (port 2000)");
    EXPECT_EQ(instance_name("Büro.PC", 2000), "Büro.PC (port 2000)"); // used as given
}

TEST(MdnsServiceTest, HostNameGetsOneLocalSuffix) {
    struct Case {
        std::optional<std::string> system;
        const char* advertised;
    };
    // Repeated .local suffixes shrink to one. A system name that is absent, or has nothing in
    // front of .local, falls back to ostrel.
    const Case cases[] = {
        {"desk", "desk.local."},
        {"desk.local", "desk.local."},
        {"desk.local.local", "desk.local."},
        {std::nullopt, "ostrel.local."},
        {".local", "ostrel.local."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advertised);
        EXPECT_EQ(advertised_host(c.system), c.advertised);
    }
}

TEST(MdnsServiceTest, RecordSetForDefaultPortAndPort2000) {
    // One IPv4 and one IPv6 address give one A and one AAAA record. With the two pointers, SRV and
    // TXT that makes the six records expected below.
    mdns::HostAddresses addresses{{{192, 168, 1, 5}}, {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}}};
    for (std::uint16_t port : {std::uint16_t{1978}, std::uint16_t{2000}}) {
        SCOPED_TRACE(port);
        auto info = info_for("Desk", port);
        auto instance = DnsName::parse(port == 1978 ? "Desk._ostrel._tcp.local." : "Desk (port 2000)._ostrel._tcp.local.").value();
        auto host = DnsName::parse("desk.local.").value();
        auto records = mdns::service_records(info, addresses);
        // Must stop the test on a mismatch, because the checks below index up to records[5].
        ASSERT_EQ(records.size(), 6u);

        // The enumeration name points to the service type and the type points to the instance, the
        // two steps by which a browser finds a service.
        EXPECT_EQ(records[0].name, mdns::service_enumeration_name());
        EXPECT_EQ(std::get<DnsName>(records[0].data), DnsName::parse(mdns_service_type).value());
        EXPECT_EQ(records[1].name, DnsName::parse(mdns_service_type).value());
        EXPECT_EQ(std::get<DnsName>(records[1].data), instance);
        EXPECT_FALSE(records[0].cache_flush || records[1].cache_flush); // shared

        EXPECT_EQ(records[2].type, rr_type::srv);
        EXPECT_EQ(records[2].name, instance);
        EXPECT_EQ(std::get<mdns::SrvData>(records[2].data).port, port);
        EXPECT_EQ(std::get<mdns::SrvData>(records[2].data).target, host);
        EXPECT_EQ(records[3].type, rr_type::txt);
        EXPECT_EQ(records[4].type, rr_type::a);
        EXPECT_EQ(records[5].type, rr_type::aaaa);
        // Cache flush tells receivers to drop what they held for the same name and type. That
        // suits records owned by one host, but on the two shared pointers it would push out the
        // answers of other hosts.
        for (std::size_t i = 2; i < records.size(); ++i) EXPECT_TRUE(records[i].cache_flush);
        // Lifetimes are in seconds: two minutes for SRV, which names a host, and 75 minutes for
        // TXT.
        EXPECT_EQ(records[2].ttl, 120u);
        EXPECT_EQ(records[3].ttl, 4500u);
    }
}

TEST(MdnsServiceTest, TxtRecordBytesAreExactlyTheFourPairsInOrder) {
    // TXT is record 3, ahead of the address records, so the index holds without addresses.
    auto records = mdns::service_records(info_for("Desk", 1978), {});
    auto bytes = mdns::canonical_data(records[3], false);
    std::string os = platform::os_name();
    std::string expected;
    for (std::string s : {std::string("proto=1"), "os=" + os, std::string("ver=0.1.0"), "id=" + server_id}) {
        // Each pair follows a single length byte, which limits it to 255 bytes. The id pair is 3 +
        // 36 = 39 bytes long.
        expected += static_cast<char>(s.size());
        expected += s;
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(bytes[0], 7); // "proto=1"
    EXPECT_EQ(server_id.size(), 36u);
}

TEST(MdnsServiceTest, MalformedPartsAreRejected) {
    struct Case {
        const char* what;
        std::string type, instance, host;
        mdns::TxtPairs txt;
    };
    // Each case spoils one part and keeps the others valid, so the refusal comes from the part
    // that what names. The long labels have 64 bytes, one more than DNS allows.
    const Case cases[] = {
        {"instance longer than a label", mdns_service_type, std::string(64, 'n'), "desk.local.", {}},
        {"empty instance", mdns_service_type, "", "desk.local.", {}},
        {"type without protocol", "_ostrel.local.", "Desk", "desk.local.", {}},
        {"type with a bad protocol", "_ostrel._sctp.local.", "Desk", "desk.local.", {}},
        {"host with an empty label", mdns_service_type, "Desk", "desk..local.", {}},
        {"host label too long", mdns_service_type, "Desk", std::string(64, 'h') + ".local.", {}},
        {"TXT key with '='", mdns_service_type, "Desk", "desk.local.", {{"a=b", "c"}}},
        {"empty TXT key", mdns_service_type, "Desk", "desk.local.", {{"", "c"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(mdns::ServiceInfo::create(c.type, c.instance, c.host, 1978, c.txt));
    }
    // 63 bytes is still one label.
    EXPECT_TRUE(mdns::ServiceInfo::create(mdns_service_type, std::string(63, 'n'), "desk.local.", 1978, {}));
}

// The suffix " (2)" takes 4 bytes, so a full 63-byte label is cut to 59 first. With 58 letters and
// a two-byte é, a cut at 59 would leave half a character, so the whole é goes.
TEST(MdnsServiceTest, ConflictRenamesCountUp) {
    struct Case {
        std::string before, after;
    };
    // Only a plain number in parentheses is counted up. "(port 2000)" and "(0)" are kept as part
    // of the name and get a suffix of their own.
    const Case instances[] = {
        {"Desk", "Desk (2)"},
        {"Desk (2)", "Desk (3)"},
        {"Desk (port 2000)", "Desk (port 2000) (2)"},
        {"Desk (9)", "Desk (10)"},
        {"Desk (0)", "Desk (0) (2)"},
        {std::string(63, 'n'), std::string(59, 'n') + " (2)"},
    };
    for (const auto& c : instances) EXPECT_EQ(mdns::next_instance_name(c.before), c.after);
    EXPECT_EQ(mdns::next_host_label("desk"), "desk-2");
    EXPECT_EQ(mdns::next_host_label("desk-2"), "desk-3");
    // A cut never splits a UTF-8 character.
    EXPECT_EQ(mdns::next_instance_name(std::string(58, 'n') + "é"), std::string(58, 'n') + " (2)");
}

} // namespace
} // namespace corvane
