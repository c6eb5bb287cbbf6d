// What the responder says: answers to queries (with additional records and known-answer
// suppression) and the rules that tell a conflicting claim on our names.
#pragma once

#include "discovery/records.hpp"

#include <functional>
#include <vector>

namespace corvane::mdns {

struct Reply {
    std::vector<ResourceRecord> answers;
    std::vector<ResourceRecord> additionals;
    bool holds_shared = false; // shared answers go out after a short random delay

    bool empty() const { return answers.empty(); }
};

struct QueryReplies {
    Reply multicast;
    Reply unicast; // for questions that asked for a unicast response
};

/// Answers to `query` from `ours` (the records of the interface it arrived on).
/// `multicast_recently` tells whether a record went out by multicast within a quarter of its
/// TTL; a unicast-response question about any other record is answered by multicast.
QueryReplies answer_query(const Message& query, const std::vector<ResourceRecord>& ours,
                          const std::function<bool(const ResourceRecord&)>& multicast_recently);

/// The reply to a one-shot querier that did not send from port 5353: its id and questions
/// echoed, no cache-flush bits, TTLs of at most 10 seconds.
Message legacy_reply(const Message& query, Reply reply);

/// A multicast response message holding the reply.
Message response_message(Reply reply);

/// The NSEC record saying which types `name` has among `ours`.
ResourceRecord nsec_for(const DnsName& name, const std::vector<ResourceRecord>& ours);

/// Our unique names that records in `response` claim with other data of the same type.
std::vector<DnsName> conflicting_names(const Message& response, const std::vector<ResourceRecord>& ours);

/// Orders two simultaneous probes for one name by their proposed records: negative when ours
/// sort first (we lose and probe again later), zero when they are identical.
int compare_probes(std::vector<ResourceRecord> ours, std::vector<ResourceRecord> theirs);

} // namespace corvane::mdns
