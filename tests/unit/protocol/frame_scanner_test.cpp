#include "protocol/frame_scanner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A client frame: FIN, the opcode, the mask bit and the length in its shortest form.
Bytes frame(std::uint8_t opcode, std::size_t length) {
    Bytes out{static_cast<std::uint8_t>(0x80 | opcode)};
    if (length < 126) {
        out.push_back(static_cast<std::uint8_t>(0x80 | length));
    } else if (length < 65536) {
        out.insert(out.end(), {0x80 | 126, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    } else {
        out.push_back(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    out.insert(out.end(), {1, 2, 3, 4});                 // mask key
    out.insert(out.end(), length, 0x08);                 // payload bytes that look like a close opcode
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Feeds the stream in chunks of `chunk` bytes; gives the offset of the close frame in the stream.
std::size_t close_offset(const Bytes& stream, std::size_t chunk) {
    FrameScanner scanner;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        auto size = std::min(chunk, stream.size() - at);
        auto found = scanner.find_close(std::span(stream).subspan(at, size));
        if (found < size) return at + found;
    }
    return stream.size();
}

TEST(FrameScannerTest, FindsTheCloseFrameWhereverTheChunksEnd) {
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t close_at;
    };
    auto text = frame(0x1, 5), ping = frame(0x9, 0), medium = frame(0x2, 300), large = frame(0x1, 70000);
    auto close = frame(0x8, 2);
    std::vector<Case> cases = {
        {"close first", close, 0},
        {"after a text frame", join({text, close}), text.size()},
        {"after a ping, a 16-bit and a 64-bit length", join({ping, medium, large, close}),
         ping.size() + medium.size() + large.size()},
        {"no close", join({text, medium}), text.size() + medium.size()},
    };
    for (const auto& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{4096}, c.stream.size() + 1})
            EXPECT_EQ(close_offset(c.stream, chunk), c.close_at) << c.what << ", chunks of " << chunk;
    }
}

} // namespace
} // namespace corvane
