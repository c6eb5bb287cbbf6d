/*
 * Decodes base64 in one pass through a bit accumulator, giving up at the first character it does
 * not accept.
 */
#include "protocol/base64.hpp"

namespace corvane {

Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int held = 0;
    for (unsigned char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z') value = c - 'A';
        else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
        else if (c >= '0' && c <= '9') value = c - '0' + 52;
        else if (c == '+') value = 62;
        else if (c == '/') value = 63;
        else if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') continue;
        else return Error("invalid base64");
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            // For "TQ==", 19 and 16 make 1232 with 12 bits held; held drops to 4 and 1232 >> 4 is
            // 77, 'M'. The cast cuts off bits already written.
            out.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    return out;
}

} // namespace corvane
