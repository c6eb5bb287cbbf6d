// Feeds arbitrary bytes to the mDNS packet reader; whatever parses must write back and parse again.
#include "mdns/packet.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = corvane::mdns::parse_message({data, size});
    if (!parsed) return 0;
    auto again = corvane::mdns::parse_message(corvane::mdns::write_message(*parsed));
    if (!again || again->questions.size() != parsed->questions.size() || again->answers.size() != parsed->answers.size())
        std::abort();
    return 0;
}
