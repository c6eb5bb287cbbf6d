/*
 * Decides what to say about the records in `ours`: which answer a query, which go along as
 * additionals, and whether another host's records clash with them. `answer_query` sorts matching
 * records into a multicast and a unicast reply, and `finish` adds the additionals only after the
 * last question, since they depend on the full answer list. `response_message` and `legacy_reply`
 * then turn a reply into a message. The functions keep no state between calls.
 */
#include "discovery/answering.hpp"

#include <algorithm>
#include <tuple>

namespace corvane::mdns {
namespace {

bool contains(const std::vector<ResourceRecord>& list, const ResourceRecord& r) {
    return std::any_of(list.begin(), list.end(), [&](const auto& x) { return same_record(x, r); });
}

// The querier already holds this record with at least half its TTL left.
bool known_to_querier(const Message& query, const ResourceRecord& r) {
    // For a record with TTL 120, a known answer at 60 suppresses it and one at 59 does not. The
    // halving is integer division, so for a TTL of 1 the same data at any TTL counts as known.
    return std::any_of(query.answers.begin(), query.answers.end(),
                       [&](const auto& k) { return k.ttl >= r.ttl / 2 && same_record(k, r); });
}

bool owns_uniquely(const std::vector<ResourceRecord>& ours, const DnsName& name) {
    return std::any_of(ours.begin(), ours.end(), [&](const auto& r) { return r.cache_flush && r.name == name; });
}

bool has_type(const std::vector<ResourceRecord>& ours, const DnsName& name, std::uint16_t type) {
    return std::any_of(ours.begin(), ours.end(), [&](const auto& r) { return r.type == type && r.name == name; });
}

// Skips what `out` already holds, so several answers leading to one host add its records once.
void add_named(const std::vector<ResourceRecord>& ours, const DnsName& name, std::uint16_t type,
               std::vector<ResourceRecord>& out) {
    for (const auto& r : ours)
        if (r.type == type && r.name == name && !contains(out, r)) out.push_back(r);
}

// The host's addresses for an SRV target, and an NSEC when one family is missing.
void add_addresses(const std::vector<ResourceRecord>& ours, const DnsName& host, std::vector<ResourceRecord>& out) {
    add_named(ours, host, rr_type::a, out);
    add_named(ours, host, rr_type::aaaa, out);
    // Denying a family is right only for a name no other host shares, hence the ownership test. A
    // host with just an A record gets an NSEC without AAAA, which spares the querier that
    // question.
    if (owns_uniquely(ours, host) && (!has_type(ours, host, rr_type::a) || !has_type(ours, host, rr_type::aaaa))) {
        auto nsec = nsec_for(host, ours);
        if (!contains(out, nsec)) out.push_back(std::move(nsec));
    }
}

// Records that make an answer useful without another round trip.
std::vector<ResourceRecord> additionals_for(const std::vector<ResourceRecord>& answers,
                                            const std::vector<ResourceRecord>& ours) {
    std::vector<ResourceRecord> extra;
    auto add_service = [&](const DnsName& instance) {
        add_named(ours, instance, rr_type::srv, extra);
        add_named(ours, instance, rr_type::txt, extra);
        for (const auto& r : ours)
            if (r.type == rr_type::srv && r.name == instance) add_addresses(ours, std::get<SrvData>(r.data).target, extra);
    };
    // A PTR answer leads to the instance's SRV and TXT, and through the SRV target to the host's
    // addresses. An A answer looks up its own name again, to bring in the AAAA or the NSEC.
    for (const auto& a : answers) {
        if (a.type == rr_type::ptr) add_service(std::get<DnsName>(a.data));
        else if (a.type == rr_type::srv) add_addresses(ours, std::get<SrvData>(a.data).target, extra);
        else if (a.type == rr_type::a || a.type == rr_type::aaaa) add_addresses(ours, a.name, extra);
    }
    // That lookup also collects the answer itself, so whatever the answers already carry is
    // dropped here.
    std::erase_if(extra, [&](const auto& r) { return contains(answers, r); });
    return extra;
}

void finish(Reply& reply, const Message& query, const std::vector<ResourceRecord>& ours) {
    if (reply.answers.empty()) return;
    reply.additionals = additionals_for(reply.answers, ours);
    std::erase_if(reply.additionals, [&](const auto& r) { return known_to_querier(query, r); });
    reply.holds_shared = std::any_of(reply.answers.begin(), reply.answers.end(), [](const auto& r) { return !r.cache_flush; });
}

} // namespace

// A name without records would give an empty type set and TTL 0; the callers in this file check
// `owns_uniquely` first, so at least one record exists. The longest TTL wins: 120 and 4500 give
// 4500.
ResourceRecord nsec_for(const DnsName& name, const std::vector<ResourceRecord>& ours) {
    NsecData nsec{name, {}};
    std::uint32_t ttl = 0;
    for (const auto& r : ours)
        if (r.name == name) {
            nsec.types.insert(r.type);
            ttl = std::max(ttl, r.ttl);
        }
    return ResourceRecord{name, rr_type::nsec, class_in, true, ttl, std::move(nsec)};
}

QueryReplies answer_query(const Message& query, const std::vector<ResourceRecord>& ours,
                          const std::function<bool(const ResourceRecord&)>& multicast_recently) {
    QueryReplies out;
    for (const auto& q : query.questions) {
        if (q.qclass != class_in && q.qclass != class_any) continue;
        bool matched = false;
        for (const auto& r : ours) {
            if (!(r.name == q.name) || (q.type != rr_type::any && q.type != r.type)) continue;
            // Set before the known-answer test: a record left out because the querier holds it
            // still exists, and an NSEC must not deny its type.
            matched = true;
            if (known_to_querier(query, r)) continue;
            auto& reply = (q.unicast_response && multicast_recently(r)) ? out.unicast : out.multicast;
            if (!contains(reply.answers, r)) reply.answers.push_back(r);
        }
        // A name we own without the asked type: say so, so the querier stops asking.
        if (!matched && q.type != rr_type::any && owns_uniquely(ours, q.name)) {
            auto nsec = nsec_for(q.name, ours);
            auto& reply = q.unicast_response ? out.unicast : out.multicast;
            if (!contains(reply.answers, nsec)) reply.answers.push_back(std::move(nsec));
        }
    }
    finish(out.multicast, query, ours);
    finish(out.unicast, query, ours);
    return out;
}

Message response_message(Reply reply) {
    Message m;
    m.flags = flags::response | flags::authoritative;
    m.answers = std::move(reply.answers);
    m.additionals = std::move(reply.additionals);
    return m;
}

Message legacy_reply(const Message& query, Reply reply) {
    Message m = response_message(std::move(reply));
    m.id = query.id;
    m.questions = query.questions;
    for (auto& q : m.questions) q.unicast_response = false;
    for (auto* section : {&m.answers, &m.additionals})
        for (auto& r : *section) {
            r.cache_flush = false;
            // A TTL of 120 goes out as 10, while one of 4 stays 4.
            r.ttl = std::min<std::uint32_t>(r.ttl, 10);
        }
    return m;
}

std::vector<DnsName> conflicting_names(const Message& response, const std::vector<ResourceRecord>& ours) {
    std::vector<DnsName> names;
    for (const auto* section : {&response.answers, &response.authorities, &response.additionals})
        for (const auto& theirs : *section) {
            // TTL 0 is a goodbye, which gives a record up instead of claiming it. Shared names may
            // have several holders, so they cannot clash.
            if (theirs.ttl == 0 || !owns_uniquely(ours, theirs.name)) continue;
            if (theirs.rclass != class_in || !has_type(ours, theirs.name, theirs.type)) continue;
            if (theirs.type == rr_type::nsec) continue; // only a statement about types
            if (contains(ours, theirs)) continue;
            if (std::find(names.begin(), names.end(), theirs.name) == names.end()) names.push_back(theirs.name);
        }
    return names;
}

// Records become keys of class, type and data bytes, sorted so that the order they were listed in
// does not matter. The first differing pair decides: with the rest equal, our data byte 5 against
// their 9 returns -1. If one list is the start of the other, the longer one sorts later.
int compare_probes(std::vector<ResourceRecord> ours, std::vector<ResourceRecord> theirs) {
    using Key = std::tuple<std::uint16_t, std::uint16_t, std::vector<std::uint8_t>>;
    auto keys = [](const std::vector<ResourceRecord>& records) {
        std::vector<Key> out;
        for (const auto& r : records) out.emplace_back(r.rclass, r.type, canonical_data(r, false));
        std::sort(out.begin(), out.end());
        return out;
    };
    auto a = keys(ours), b = keys(theirs);
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] < b[i]) return -1;
        if (b[i] < a[i]) return 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

} // namespace corvane::mdns
