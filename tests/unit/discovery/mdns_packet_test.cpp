/*
 * Checks that DNS messages survive being written and parsed again, that names are compressed
 * without losing anything, and that damaged packets are refused. The round-trip and compression
 * tests share one sample response or build small messages; the rejection tests assemble raw bytes
 * by hand, because the writer would not produce such packets. Offsets in the hand-made pointers
 * count from the start of the message, whose header takes 12 bytes, so the first name is at 12.
 */
#include "discovery/packet.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::mdns {
namespace {

using Bytes = std::vector<std::uint8_t>;

DnsName name(std::string_view text) { return DnsName::parse(text).value(); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The flag byte 0x84 marks an authoritative response. Each count fills only the low byte of its
// 16-bit field, so the helper reaches 255 at most; the case with a huge count writes its header
// out by hand.
Bytes header(std::uint16_t qd, std::uint16_t an, std::uint16_t ns = 0, std::uint16_t ar = 0) {
    return {0, 0, 0x84, 0, 0, static_cast<std::uint8_t>(qd), 0, static_cast<std::uint8_t>(an),
            0, static_cast<std::uint8_t>(ns), 0, static_cast<std::uint8_t>(ar)};
}

Message sample_response() {
    Message m;
    m.flags = flags::response | flags::authoritative;
    auto type = name("_ostrel._tcp.local.");
    // prefixed() adds the text as one label, whereas parsing it as part of a dotted name would
    // split it at the dot.
    auto instance = type.prefixed("Desk.Top (port 2000)");
    auto host = name("desk.local.");
    m.answers.push_back({type, rr_type::ptr, class_in, false, 4500, instance});
    m.additionals.push_back({instance, rr_type::srv, class_in, true, 120, SrvData{0, 0, 2000, host}});
    m.additionals.push_back({instance, rr_type::txt, class_in, true, 4500, std::vector<std::string>{"proto=1", "id=x"}});
    m.additionals.push_back({host, rr_type::a, class_in, true, 120, std::array<std::uint8_t, 4>{10, 0, 0, 1}});
    m.additionals.push_back({host, rr_type::aaaa, class_in, true, 120, std::array<std::uint8_t, 16>{0xfe, 0x80, 15, 1}});
    m.additionals.push_back({host, rr_type::nsec, class_in, true, 120, NsecData{host, {rr_type::a, rr_type::aaaa}}});
    // Type 99 has no structured form here, so its data has to come through as the raw bytes.
    m.additionals.push_back({host, 99, class_in, false, 7, Bytes{1, 2, 3}});
    return m;
}

TEST(MdnsPacketTest, ResponseRoundTripsWithEveryField) {
    auto original = sample_response();
    auto parsed = parse_message(write_message(original));
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    EXPECT_EQ(parsed->flags, original.flags);
    ASSERT_EQ(parsed->answers.size(), 1u);
    ASSERT_EQ(parsed->additionals.size(), original.additionals.size());
    // Both sections are joined on each side so that one index runs over all records; the sizes
    // asserted above keep that index inside both lists.
    auto all = parsed->answers;
    all.insert(all.end(), parsed->additionals.begin(), parsed->additionals.end());
    auto expected = original.answers;
    expected.insert(expected.end(), original.additionals.begin(), original.additionals.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(same_record(all[i], expected[i]));
        EXPECT_EQ(all[i].ttl, expected[i].ttl);
        EXPECT_EQ(all[i].cache_flush, expected[i].cache_flush);
    }
    // The dot inside the instance label survives as part of one label.
    EXPECT_EQ(std::get<DnsName>(parsed->answers[0].data).labels.front(), "Desk.Top (port 2000)");
}

TEST(MdnsPacketTest, QuestionKeepsUnicastBitApartFromClass) {
    Message q;
    // On the wire the unicast wish is the top bit of the class field, so this class is sent as
    // 0x8001. The parser has to take the bit off again, or the class would no longer equal
    // class_in.
    q.questions.push_back({name("desk.local."), rr_type::a, class_in, true});
    q.questions.push_back({name("_ostrel._tcp.local."), rr_type::ptr, class_in, false});
    auto bytes = write_message(q);
    auto parsed = parse_message(bytes);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->questions.size(), 2u);
    EXPECT_TRUE(parsed->questions[0].unicast_response);
    EXPECT_EQ(parsed->questions[0].qclass, class_in);
    EXPECT_FALSE(parsed->questions[1].unicast_response);
}

TEST(MdnsPacketTest, RepeatedSuffixesBecomePointers) {
    auto message = sample_response();
    // NSEC's next name is always written in full; leave it out here.
    std::erase_if(message.additionals, [](const auto& r) { return r.type == rr_type::nsec; });
    auto bytes = write_message(message);
    // Starts from the 12 header bytes. Each record then adds its full name, 10 bytes for type,
    // class, TTL and data length, and its data without pointers.
    std::size_t uncompressed = 12;
    for (const auto* section : {&message.answers, &message.additionals})
        for (const auto& r : *section) uncompressed += r.name.wire_size() + 10 + canonical_data(r, false).size();
    // The longest name here takes 41 bytes and a pointer takes 2, so one pointer saves 39 at most:
    // passing the mark of 60 needs several.
    EXPECT_LT(bytes.size(), uncompressed - 60);

    // "local" is spelled out once; every later name ends in a pointer to it.
    std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find("\x05local"), text.rfind("\x05local"));
}

TEST(MdnsPacketTest, CompressionKeepsTheCaseOfEachName) {
    Message m;
    m.flags = flags::response;
    m.answers.push_back({name("Desk.local."), rr_type::a, class_in, true, 120, std::array<std::uint8_t, 4>{1, 2, 3, 4}});
    // The two names count as equal, yet a pointer from this one to the first would read back as
    // "Desk". Only a suffix spelled the same, such as "local", may be shared.
    m.answers.push_back({name("desk.local."), rr_type::a, class_in, true, 120, std::array<std::uint8_t, 4>{1, 2, 3, 5}});
    auto parsed = parse_message(write_message(m));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->answers[0].name.labels[0], "Desk");
    EXPECT_EQ(parsed->answers[1].name.labels[0], "desk");
}

TEST(MdnsPacketTest, RejectsMalformedPackets) {
    // A valid record to build on: "a.local" A 10.0.0.1 at offset 12.
    Bytes name_a = {1, 'a', 5, 'l', 'o', 'c', 'a', 'l', 0};
    // In order: type A, class IN, a TTL of 120, data length 4 and the address. With the 9-byte
    // name the record covers offsets 12 to 34, so a second one starts at 35.
    Bytes a_fields = {0, 1, 0, 1, 0, 0, 0, 120, 0, 4, 10, 0, 0, 1};
    struct Case {
        const char* what;
        Bytes packet;
    };
    // The forward pointer would reach a proper end at offset 14 and is refused for its direction
    // alone. In the loop case the second name starts at 35 and its pointer, at 37, leads back to
    // 35: it does point backwards, so the parser needs more than a test against the pointer's own
    // position. The PTR that leaves its data has length 2, which covers 1 and 'x' but not the
    // closing zero. The NSEC bitmap claims 5 bytes where 2 remain.
    const Case cases[] = {
        {"empty", {}},
        {"header cut short", {0, 0, 0x84, 0, 0, 0}},
        {"counts beyond the packet", concat({header(0, 200), name_a, a_fields})},
        {"huge question count", concat({{0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0}, name_a, {0, 1, 0, 1}})},
        {"pointer to itself", concat({header(0, 1), {0xC0, 12}, a_fields})},
        {"pointer forwards", concat({header(0, 1), {0xC0, 14, 0, 0}, a_fields})},
        {"two pointers in a loop",
         concat({header(0, 2), name_a, a_fields, {1, 'b', 0xC0, 35}, a_fields})},
        {"pointer cut off", concat({header(1, 0), {1, 'a', 0xC0}})},
        {"label past the end", concat({header(1, 0), {9, 'a', 'b'}})},
        {"reserved label type", concat({header(1, 0), {0x40, 0}, {0, 1, 0, 1}})},
        {"name never ends", concat({header(1, 0), {3, 'a', 'b', 'c'}})},
        {"question cut in its class", concat({header(1, 0), name_a, {0, 1, 0}})},
        {"record data longer than packet", concat({header(0, 1), name_a, {0, 1, 0, 1, 0, 0, 0, 120, 0, 40, 10, 0, 0, 1}})},
        {"address of wrong size", concat({header(0, 1), name_a, {0, 1, 0, 1, 0, 0, 0, 120, 0, 3, 10, 0, 0}})},
        {"PTR name leaves its data",
         concat({header(0, 1), name_a, {0, 12, 0, 1, 0, 0, 0, 120, 0, 2, 1, 'x', 0}})},
        {"PTR data with trailing bytes",
         concat({header(0, 1), name_a, {0, 12, 0, 1, 0, 0, 0, 120, 0, 4, 0xC0, 12, 7, 7}})},
        {"SRV too short", concat({header(0, 1), name_a, {0, 33, 0, 1, 0, 0, 0, 120, 0, 4, 0, 0, 0, 0}})},
        {"TXT string past its data", concat({header(0, 1), name_a, {0, 16, 0, 1, 0, 0, 0, 120, 0, 3, 5, 'a', 'b'}})},
        {"NSEC bitmap past its data",
         concat({header(0, 1), name_a, {0, 47, 0, 1, 0, 0, 0, 120, 0, 6, 0xC0, 12, 0, 5, 0x40, 0}})},
        {"NSEC empty bitmap block", concat({header(0, 1), name_a, {0, 47, 0, 1, 0, 0, 0, 120, 0, 4, 0xC0, 12, 0, 0}})},
    };
    // The same pieces, put together correctly, parse: each malformed case differs from one of these in
    // the fault it names.
    struct Control {
        const char* what;
        Bytes packet;
        std::size_t entries; // questions and records
    };
    // The SRV data is priority 0, weight 0, port 0x07d0 (2000) and a pointer to the name at 12.
    // The NSEC data ends with block 0, one bitmap byte, 0x40: the second bit from the top, which
    // stands for type 1, A.
    const Control controls[] = {
        {"the A record", concat({header(0, 1), name_a, a_fields}), 1},
        {"a question", concat({header(1, 0), name_a, {0, 1, 0, 1}}), 1},
        {"a pointer back to the first name", concat({header(0, 2), name_a, a_fields, {1, 'b', 0xC0, 12}, a_fields}), 2},
        {"PTR to the first name", concat({header(0, 1), name_a, {0, 12, 0, 1, 0, 0, 0, 120, 0, 2, 0xC0, 12}}), 1},
        {"SRV", concat({header(0, 1), name_a, {0, 33, 0, 1, 0, 0, 0, 120, 0, 8, 0, 0, 0, 0, 7, 0xd0, 0xC0, 12}}), 1},
        {"TXT", concat({header(0, 1), name_a, {0, 16, 0, 1, 0, 0, 0, 120, 0, 3, 2, 'a', 'b'}}), 1},
        {"NSEC", concat({header(0, 1), name_a, {0, 47, 0, 1, 0, 0, 0, 120, 0, 5, 0xC0, 12, 0, 1, 0x40}}), 1},
    };
    // Runs before the malformed cases and stops the test at the first failure, since a refusal
    // proves little if the sound pieces do not parse either.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.what);
        auto parsed = parse_message(c.packet);
        ASSERT_TRUE(parsed) << parsed.error().to_string();
        EXPECT_EQ(parsed->questions.size() + parsed->answers.size(), c.entries);
    }
    using Address = std::array<std::uint8_t, 4>;
    EXPECT_EQ(std::get<Address>(parse_message(controls[0].packet)->answers.at(0).data), (Address{10, 0, 0, 1}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = parse_message(c.packet);
        EXPECT_FALSE(parsed);
    }
}

TEST(MdnsPacketTest, NameLongerThan255BytesThroughAPointerIsRejected) {
    // Question 1 is a legal 193-byte name; question 2 puts one more 63-byte label in front
    // of it through a pointer, which makes 257 bytes.
    auto packet_with_front_label = [](std::size_t front) {
        // Two questions. The first name starts at offset 12 and is made of three labels of 63
        // bytes, the longest a label can be: 3 * 64 + 1 for the end makes 193.
        Bytes packet = header(2, 0);
        for (int i = 0; i < 3; ++i) {
            packet.push_back(63);
            packet.insert(packet.end(), 63, 'x');
        }
        packet.insert(packet.end(), {0, 0, 1, 0, 1});
        packet.push_back(static_cast<std::uint8_t>(front));
        packet.insert(packet.end(), front, 'y');
        // Only these two bytes stand for the 193 of the first name, so the second name takes at
        // most 66 bytes in the packet. The limit has to be applied to the name as expanded.
        packet.insert(packet.end(), {0xC0, 12, 0, 1, 0, 1});
        return packet;
    };
    // 1 + 60 + 193 is 254, just within the limit of 255, which shows that a long name reached
    // through a pointer is not refused as such.
    EXPECT_TRUE(parse_message(packet_with_front_label(60)));
    EXPECT_FALSE(parse_message(packet_with_front_label(63)));
}

TEST(MdnsPacketTest, NamesCompareWithoutCaseAndParseStrictly) {
    // The final dot may be left out when parsing; to_text() puts it back.
    EXPECT_EQ(name("DESK.Local."), name("desk.local"));
    EXPECT_FALSE(name("desk.local.") == name("desk2.local."));
    EXPECT_FALSE(DnsName::parse("a..local"));
    // A label's length has six bits, because the top two mark a pointer, so 64 bytes cannot be
    // written as one label.
    EXPECT_FALSE(DnsName::parse(std::string(64, 'x') + ".local"));
    EXPECT_EQ(name("x.local").to_text(), "x.local.");
}

} // namespace
} // namespace corvane::mdns
