#include "server/close_gate.hpp"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <span>

namespace corvane {

namespace asio = boost::asio;

void CloseGate::start_read(std::vector<asio::mutable_buffer> buffers, ReadHandler handler) {
    if (holding_) {
        if (released_ || !socket_.is_open()) return deliver_held(std::move(buffers), std::move(handler));
        return park(std::move(buffers), std::move(handler));
    }
    reading_into_ = std::move(buffers);
    if (!early_.empty()) {
        std::size_t n = asio::buffer_copy(reading_into_, asio::buffer(early_));
        early_.erase(early_.begin(), early_.begin() + static_cast<std::ptrdiff_t>(n));
        // Completed later, as a socket read is: the caller may not expect its handler inside the call.
        asio::post(socket_.get_executor(),
                   [this, n, h = std::move(handler)]() mutable { on_socket_read({}, n, std::move(h)); });
        return;
    }
    socket_.async_read_some(reading_into_, [this, h = std::move(handler)](boost::system::error_code ec,
                                                                           std::size_t n) mutable {
        on_socket_read(ec, n, std::move(h));
    });
}

void CloseGate::on_socket_read(boost::system::error_code ec, std::size_t n, ReadHandler handler) {
    if (ec || !watching_ || released_) return std::move(handler)(ec, n);
    // Look for a close frame in what was just read; hold it and all that follows it.
    std::size_t passed = 0;
    // passed + held_.size() counts the bytes already sorted. With two 8-byte buffers, n = 12 and
    // the close at offset 5, the first gives 5 passed and 3 held, the second 4 more held.
    for (std::size_t b = 0; b < reading_into_.size() && passed + held_.size() < n; ++b) {
        const auto& buffer = reading_into_[b];
        auto size = std::min(buffer.size(), n - passed - held_.size());
        std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(buffer.data()), size);
        if (holding_) {
            held_.insert(held_.end(), bytes.begin(), bytes.end());
            continue;
        }
        auto at = scanner_.find_close(bytes);
        passed += at;
        if (at < size) {
            held_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
            holding_ = true;
        }
    }
    // Only the bytes before the close are reported; the next read is the one that parks.
    if (passed > 0) return std::move(handler)(ec, passed);
    park(std::move(reading_into_), std::move(handler)); // nothing came before the close frame
}

void CloseGate::park(std::vector<asio::mutable_buffer> buffers, ReadHandler handler) {
    // Stored before on_hold_ runs, so a release() from inside the callback finds this read.
    parked_.emplace(std::move(buffers), std::move(handler));
    if (on_hold_) on_hold_();
}

void CloseGate::deliver_held(std::vector<asio::mutable_buffer> buffers, ReadHandler handler) {
    if (!socket_.is_open()) return complete_later(std::move(handler), asio::error::operation_aborted, 0);
    if (held_.empty()) {
        holding_ = false; // released and drained: plain reads from here on
        return start_read(std::move(buffers), std::move(handler));
    }
    std::size_t n = asio::buffer_copy(buffers, asio::buffer(held_));
    // A small buffer takes part: of 10 held bytes, a 4-byte read leaves 6 for the next.
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
    complete_later(std::move(handler), {}, n);
}

void CloseGate::complete_later(ReadHandler handler, boost::system::error_code ec, std::size_t n) {
    // The WebSocket layer's reads run on the socket's executor (the connection's strand).
    asio::post(socket_.get_executor(), [h = std::move(handler), ec, n]() mutable { std::move(h)(ec, n); });
}

void CloseGate::release() {
    if (released_) return;
    released_ = true;
    if (!parked_) return;
    auto [buffers, handler] = std::move(*parked_);
    parked_.reset();
    deliver_held(std::move(buffers), std::move(handler));
}

void CloseGate::close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
    if (!parked_) return;
    auto [buffers, handler] = std::move(*parked_);
    parked_.reset();
    complete_later(std::move(handler), asio::error::operation_aborted, 0);
}

void teardown(boost::beast::role_type role, CloseGate& gate, boost::system::error_code& ec) {
    boost::beast::websocket::teardown(role, gate.next_layer(), ec);
}

} // namespace corvane
