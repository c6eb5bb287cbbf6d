// Feeds arbitrary bytes to the mDNS packet reader. Whatever parses must write back and parse again to
// the same message, field for field (names with their case), and writing that again gives the same bytes.
#include "discovery/packet.hpp"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace corvane::mdns;

bool same_labels(const DnsName& a, const DnsName& b) { return a.labels == b.labels; }

bool same_question(const Question& a, const Question& b) {
    return same_labels(a.name, b.name) && a.type == b.type && a.qclass == b.qclass &&
           a.unicast_response == b.unicast_response;
}

bool same_record_exactly(const ResourceRecord& a, const ResourceRecord& b) {
    return same_labels(a.name, b.name) && a.type == b.type && a.rclass == b.rclass && a.cache_flush == b.cache_flush &&
           a.ttl == b.ttl && a.data.index() == b.data.index() && canonical_data(a, false) == canonical_data(b, false);
}

template <class T, class Same>
bool all_same(const std::vector<T>& a, const std::vector<T>& b, Same same) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
    return true;
}

bool same_message(const Message& a, const Message& b) {
    return a.id == b.id && a.flags == b.flags && all_same(a.questions, b.questions, same_question) &&
           all_same(a.answers, b.answers, same_record_exactly) &&
           all_same(a.authorities, b.authorities, same_record_exactly) &&
           all_same(a.additionals, b.additionals, same_record_exactly);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = parse_message({data, size});
    if (!parsed) return 0;
    auto written = write_message(*parsed);
    auto again = parse_message(written);
    if (!again || !same_message(*again, *parsed)) std::abort();
    if (write_message(*again) != written) std::abort();
    return 0;
}
