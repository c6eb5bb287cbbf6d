// Any frame decodes to at most one command per whole record, each equal to its record's fields.
#include "protocol.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t record = 0;
    corvane::decode_motion(std::span<const unsigned char>(data, size), [&](const corvane::MotionCmd& cmd) {
        // Find the record this command came from: the next one with a known kind.
        while (record < size / 5 && data[record * 5] != 1 && data[record * 5] != 2) ++record;
        if (record >= size / 5) std::abort();
        const std::uint8_t* r = data + record * 5;
        auto dx = static_cast<std::int16_t>(r[1] | (r[2] << 8));
        auto dy = static_cast<std::int16_t>(r[3] | (r[4] << 8));
        auto kind = r[0] == 1 ? corvane::MotionCmd::Kind::MoveRel : corvane::MotionCmd::Kind::Scroll;
        if (cmd.kind != kind || cmd.dx != dx || cmd.dy != dy) std::abort();
        ++record;
    });
    return 0;
}
