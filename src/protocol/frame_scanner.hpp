// Follows WebSocket frame boundaries (RFC 6455 section 5.2) in a stream of bytes from a client,
// to find where a close frame begins. It reads headers only; the WebSocket layer checks them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane {

class FrameScanner {
public:
    /// The offset in `bytes` at which a close frame begins, or `bytes.size()` if none does.
    /// Bytes before that offset are consumed; call again with what follows.
    std::size_t find_close(std::span<const std::uint8_t> bytes);

private:
    std::size_t header_size() const;

    std::array<std::uint8_t, 14> header_{};
    std::size_t header_len_ = 0;
    std::uint64_t payload_left_ = 0;
};

} // namespace corvane
