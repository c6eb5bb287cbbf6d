#include "protocol/frame_scanner.hpp"

#include <algorithm>

namespace corvane {
namespace {
constexpr std::uint8_t opcode_close = 0x8;
}

std::size_t FrameScanner::header_size() const {
    if (header_len_ < 2) return 2;
    std::size_t size = 2 + ((header_[1] & 0x80) ? 4 : 0);
    auto len7 = header_[1] & 0x7F;
    if (len7 == 126) size += 2;
    if (len7 == 127) size += 8;
    return size;
}

std::size_t FrameScanner::find_close(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (payload_left_ > 0) {
            auto take = static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, bytes.size() - i));
            i += take;
            payload_left_ -= take;
            continue;
        }
        if (header_len_ == 0 && (bytes[i] & 0x0F) == opcode_close) return i;
        header_[header_len_++] = bytes[i++];
        if (header_len_ < header_size()) continue;
        auto len7 = header_[1] & 0x7F;
        std::uint64_t length = len7;
        if (len7 >= 126) {
            std::size_t ext = len7 == 126 ? 2 : 8;
            length = 0;
            for (std::size_t k = 0; k < ext; ++k) length = (length << 8) | header_[2 + k];
        }
        payload_left_ = length;
        header_len_ = 0;
    }
    return bytes.size();
}

} // namespace corvane
