// Any frame decodes to exactly the commands of its whole records of a known kind, in order, each
// equal to its record's fields; other kinds and a ragged tail give nothing.
#include "protocol/protocol.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<corvane::MotionCmd> expected;
    for (std::size_t at = 0; at + 5 <= size; at += 5) {
        const std::uint8_t* r = data + at;
        if (r[0] != 1 && r[0] != 2) continue;
        auto dx = static_cast<std::int16_t>(r[1] | (r[2] << 8));
        auto dy = static_cast<std::int16_t>(r[3] | (r[4] << 8));
        expected.push_back({r[0] == 1 ? corvane::MotionCmd::Kind::MoveRel : corvane::MotionCmd::Kind::Scroll, dx, dy});
    }
    std::vector<corvane::MotionCmd> emitted;
    corvane::decode_motion(std::span<const unsigned char>(data, size),
                           [&](const corvane::MotionCmd& cmd) { emitted.push_back(cmd); });
    if (emitted != expected) std::abort();
    return 0;
}
