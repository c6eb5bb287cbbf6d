/*
 * Checks the deciding half of an mDNS responder: what a query gets back, when another host's
 * records conflict with ours, and how two simultaneous probes compare. The fixture builds the
 * records of one service afresh for each test, and hand-built messages are run against them with
 * no sockets involved. Several tests pick records by position, so they depend on the order
 * service_records gives: index 1 is the service's PTR, 2 its SRV and 4 the host's A record.
 */
#include "discovery/answering.hpp"
#include "discovery/service.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane::mdns {
namespace {

DnsName name(std::string_view text) { return DnsName::parse(text).value(); }

// Records of "Desk" on an interface with one IPv4 address and no IPv6.
class AnsweringTest : public ::testing::Test {
protected:
    ServiceInfo info = ServiceInfo::create("_ostrel._tcp.local.", "Desk", "desk.local.", 1978, {{"proto", "1"}}).value();
    // Needs `info`, which is initialised first because it is declared first. The empty IPv6 list
    // is what makes an AAAA question come back with an NSEC record.
    std::vector<ResourceRecord> ours = service_records(info, HostAddresses{{{10, 0, 0, 2}}, {}});
    DnsName type = name("_ostrel._tcp.local.");
    DnsName instance = name("Desk._ostrel._tcp.local.");
    DnsName host = name("desk.local.");

    // Records the asker already holds travel in the answer section of a query, so `known` goes
    // there.
    static Message query(std::vector<Question> questions, std::vector<ResourceRecord> known = {}) {
        Message m;
        m.questions = std::move(questions);
        m.answers = std::move(known);
        return m;
    }
    // The callback gives the same verdict for each record. It matters for questions that ask for a
    // unicast reply, and the default lets those have one.
    static QueryReplies ask(const Message& q, const std::vector<ResourceRecord>& records, bool recently = true) {
        return answer_query(q, records, [recently](const ResourceRecord&) { return recently; });
    }
    // Keeps the order of the records, so comparisons with this list check order as well as
    // content.
    static std::vector<std::uint16_t> types(const std::vector<ResourceRecord>& records) {
        std::vector<std::uint16_t> out;
        for (const auto& r : records) out.push_back(r.type);
        return out;
    }
};

TEST_F(AnsweringTest, EachQuestionGetsItsRecordsAndTheUsefulExtras) {
    using V = std::vector<std::uint16_t>;
    struct Case {
        const char* what;
        Question question;
        V answers;
        V additionals;
    };
    // A browse reply carries SRV, TXT and address along with the PTR, which saves the asker
    // further queries. The NSEC beside an A record tells that the host has no AAAA; when AAAA is
    // the question itself, the NSEC moves up to be the answer. ANY puts SRV and TXT among the
    // answers, so neither is repeated as an extra. Class 3 is not the Internet class and gets
    // nothing.
    const Case cases[] = {
        {"browse", {type, rr_type::ptr}, V{rr_type::ptr}, V{rr_type::srv, rr_type::txt, rr_type::a, rr_type::nsec}},
        {"service types", {service_enumeration_name(), rr_type::ptr}, V{rr_type::ptr}, V{}},
        {"SRV", {instance, rr_type::srv}, V{rr_type::srv}, V{rr_type::a, rr_type::nsec}},
        {"TXT", {instance, rr_type::txt}, V{rr_type::txt}, V{}},
        {"A", {host, rr_type::a}, V{rr_type::a}, V{rr_type::nsec}},
        {"ANY on the instance", {instance, rr_type::any}, V{rr_type::srv, rr_type::txt}, V{rr_type::a, rr_type::nsec}},
        {"AAAA we lack", {host, rr_type::aaaa}, V{rr_type::nsec}, V{}},
        {"name case differs", {name("DESK.LOCAL."), rr_type::a}, V{rr_type::a}, V{rr_type::nsec}},
        {"someone else's name", {name("other.local."), rr_type::a}, V{}, V{}},
        {"other class", {host, rr_type::a, 3}, V{}, V{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto replies = ask(query({c.question}), ours);
        EXPECT_EQ(types(replies.multicast.answers), c.answers);
        EXPECT_EQ(types(replies.multicast.additionals), c.additionals);
        // None of these questions sets the unicast bit, so the reply is multicast although the
        // records count as recently sent.
        EXPECT_TRUE(replies.unicast.empty());
    }
}

TEST_F(AnsweringTest, NsecNamesTheTypesTheHostHas) {
    auto replies = ask(query({{host, rr_type::aaaa}}), ours);
    ASSERT_EQ(replies.multicast.answers.size(), 1u);
    // The types listed are the ones that exist, so A alone is what denies AAAA.
    const auto& nsec = std::get<NsecData>(replies.multicast.answers[0].data);
    EXPECT_EQ(nsec.next, host);
    EXPECT_EQ(nsec.types, (std::set<std::uint16_t>{rr_type::a}));
}

TEST_F(AnsweringTest, KnownAnswersWithEnoughTtlAreSuppressed) {
    auto ptr = ours[1];
    auto fresh = ptr;
    // Half the TTL is the border and still suppresses: of 4500 seconds, 2250 left is enough and
    // 2249 is not.
    fresh.ttl = ptr.ttl / 2;
    auto stale = ptr;
    stale.ttl = ptr.ttl / 2 - 1;
    EXPECT_TRUE(ask(query({{type, rr_type::ptr}}, {fresh}), ours).multicast.empty());
    EXPECT_FALSE(ask(query({{type, rr_type::ptr}}, {stale}), ours).multicast.empty());

    // A known SRV drops out of the extras but the rest stay.
    auto srv = ours[2];
    auto replies = ask(query({{type, rr_type::ptr}}, {srv}), ours);
    EXPECT_EQ(types(replies.multicast.additionals), (std::vector<std::uint16_t>{rr_type::txt, rr_type::a, rr_type::nsec}));

    // A known record with other data suppresses nothing.
    auto other_srv = srv;
    // Name and type still match, but the asker holds port 1 where ours is 1978, so it must be
    // given the right data.
    std::get<SrvData>(other_srv.data).port = 1;
    EXPECT_EQ(ask(query({{instance, rr_type::srv}}, {other_srv}), ours).multicast.answers.size(), 1u);
}

TEST_F(AnsweringTest, UnicastBitIsHonouredOnlyForRecentlyMulticastRecords) {
    Question qu{host, rr_type::a, class_in, true};
    auto recent = ask(query({qu}), ours, true);
    EXPECT_EQ(recent.unicast.answers.size(), 1u);
    EXPECT_TRUE(recent.multicast.empty());
    // A record not multicast lately goes to the whole group even when unicast was asked for, so
    // that other hosts' caches are refreshed too.
    auto stale = ask(query({qu}), ours, false);
    EXPECT_TRUE(stale.unicast.empty());
    EXPECT_EQ(stale.multicast.answers.size(), 1u);
}

TEST_F(AnsweringTest, SharedAnswersAreMarkedForDelay) {
    // Many hosts may answer for a service type, so such replies are spread out in time to avoid
    // collisions; a host's own address has a single owner and needs no delay.
    EXPECT_TRUE(ask(query({{type, rr_type::ptr}}), ours).multicast.holds_shared);
    EXPECT_FALSE(ask(query({{host, rr_type::a}}), ours).multicast.holds_shared);
}

TEST_F(AnsweringTest, LegacyReplyEchoesIdAndQuestionAndCapsTtl) {
    auto q = query({{instance, rr_type::srv, class_in, true}});
    q.id = 0x1234;
    auto replies = ask(q, ours);
    // answer_query fills one side or the other depending on the unicast bit and the callback, so
    // whichever side holds the answer is used.
    auto reply = legacy_reply(q, replies.unicast.empty() ? replies.multicast : replies.unicast);
    EXPECT_EQ(reply.id, 0x1234);
    ASSERT_EQ(reply.questions.size(), 1u);
    // The query had this bit set. A plain DNS client would read it as part of the class, so the
    // echoed question must not carry it, nor may the records carry the cache-flush bit.
    EXPECT_FALSE(reply.questions[0].unicast_response);
    for (const auto* section : {&reply.answers, &reply.additionals})
        for (const auto& r : *section) {
            EXPECT_LE(r.ttl, 10u);
            EXPECT_FALSE(r.cache_flush);
        }
}

TEST_F(AnsweringTest, ConflictsAreOtherDataForOurUniqueNames) {
    auto with_records = [](std::vector<ResourceRecord> records) {
        Message m;
        m.flags = flags::response;
        m.answers = std::move(records);
        return m;
    };
    // Each variant below copies one of our records and changes as little as its case needs.
    auto other_srv = ours[2];
    std::get<SrvData>(other_srv.data).target = name("laptop.local.");
    auto other_a = ours[4];
    other_a.data = std::array<std::uint8_t, 4>{10, 0, 0, 9};
    auto goodbye = other_a;
    // The address differs from ours, but a TTL of 0 withdraws the record, so there is nothing left
    // to conflict with.
    goodbye.ttl = 0;
    auto other_ptr = ours[1];
    other_ptr.data = name("Laptop._ostrel._tcp.local.");
    auto upper_case_own = ours[4];
    upper_case_own.name = name("DESK.local.");
    auto foreign_type = ours[4];
    foreign_type.type = 13; // HINFO: a type we do not publish for the host
    foreign_type.data = std::vector<std::uint8_t>{1, 'x', 1, 'y'};

    EXPECT_EQ(conflicting_names(with_records({other_srv}), ours), std::vector<DnsName>{instance});
    EXPECT_EQ(conflicting_names(with_records({other_a}), ours), std::vector<DnsName>{host});
    EXPECT_EQ(conflicting_names(with_records({other_srv, other_a}), ours), (std::vector<DnsName>{instance, host}));
    // Our own multicasts can loop back to us and must not look like another host's claim.
    EXPECT_TRUE(conflicting_names(with_records(ours), ours).empty());
    EXPECT_TRUE(conflicting_names(with_records({goodbye}), ours).empty());
    EXPECT_TRUE(conflicting_names(with_records({other_ptr}), ours).empty()); // PTRs are shared
    EXPECT_TRUE(conflicting_names(with_records({upper_case_own}), ours).empty());
    EXPECT_TRUE(conflicting_names(with_records({foreign_type}), ours).empty());
}

TEST_F(AnsweringTest, SimultaneousProbesOrderByRecordData) {
    auto mine = std::vector<ResourceRecord>{ours[4]};
    auto higher = mine;
    higher[0].data = std::array<std::uint8_t, 4>{10, 0, 0, 3};
    auto lower = mine;
    lower[0].data = std::array<std::uint8_t, 4>{10, 0, 0, 1};
    EXPECT_LT(compare_probes(mine, higher), 0);
    EXPECT_GT(compare_probes(mine, lower), 0);
    EXPECT_EQ(compare_probes(mine, mine), 0);
    // Order within a set does not matter; a longer set with the same prefix wins.
    auto two = std::vector<ResourceRecord>{higher[0], mine[0]};
    auto two_reversed = std::vector<ResourceRecord>{mine[0], higher[0]};
    EXPECT_EQ(compare_probes(two, two_reversed), 0);
    EXPECT_LT(compare_probes(mine, two), 0);
}

} // namespace
} // namespace corvane::mdns
