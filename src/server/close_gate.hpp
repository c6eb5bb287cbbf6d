// The stream under the WebSocket layer. It passes bytes through, but once a close frame from the
// phone is next it holds it back until the session lets it pass.
//
// Why: the WebSocket layer answers a close frame the moment it reads one, after which nothing
// more can be written. Holding the close back until every message read before it is handled
// and its answers are written means a phone that sends requests and then closes still gets
// every answer, while reading (and so answering pings) never has to wait for the session.
#pragma once

#include "protocol/frame_scanner.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

class CloseGate {
public:
    using socket_type = boost::asio::ip::tcp::socket;
    using executor_type = socket_type::executor_type;
    using ReadHandler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;

    explicit CloseGate(socket_type socket) : socket_(std::move(socket)) {}

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    socket_type& next_layer() noexcept { return socket_; }

    /// From now on the bytes are WebSocket frames (before: the HTTP upgrade, passed as it is).
    /// `on_hold` runs when a close frame is next and is being held.
    void watch_frames(std::function<void()> on_hold) {
        watching_ = true;
        on_hold_ = std::move(on_hold);
    }
    bool holding() const { return holding_ && !released_; }
    /// Bytes read from the socket past the upgrade request: the next reads give them first, as
    /// if the socket had just delivered them.
    template <class ConstBuffers>
    void put_back(const ConstBuffers& buffers) {
        auto size = boost::asio::buffer_size(buffers);
        auto at = early_.size();
        early_.resize(at + size);
        boost::asio::buffer_copy(boost::asio::buffer(early_.data() + at, size), buffers);
    }
    /// Lets the held close frame (and anything after it) through.
    void release();
    /// Closes the socket; a read waiting at the gate ends with operation_aborted.
    void close();

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const MutableBuffers& buffers) {
                start_read(std::vector<boost::asio::mutable_buffer>(boost::asio::buffer_sequence_begin(buffers),
                                                                    boost::asio::buffer_sequence_end(buffers)),
                           ReadHandler(std::move(handler)));
            },
            token, buffers);
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return socket_.async_write_some(buffers, std::forward<Token>(token));
    }

private:
    void start_read(std::vector<boost::asio::mutable_buffer> buffers, ReadHandler handler);
    void park(std::vector<boost::asio::mutable_buffer> buffers, ReadHandler handler);
    void deliver_held(std::vector<boost::asio::mutable_buffer> buffers, ReadHandler handler);
    void on_socket_read(boost::system::error_code ec, std::size_t n, ReadHandler handler);
    void complete_later(ReadHandler handler, boost::system::error_code ec, std::size_t n);

    socket_type socket_;
    FrameScanner scanner_;
    bool watching_ = false;
    bool holding_ = false;
    bool released_ = false;
    std::function<void()> on_hold_;
    std::vector<unsigned char> held_;
    std::vector<unsigned char> early_; // put back, not yet read
    // A read that arrived while the close frame is held.
    std::optional<std::pair<std::vector<boost::asio::mutable_buffer>, ReadHandler>> parked_;
    std::vector<boost::asio::mutable_buffer> reading_into_;
};

// How the WebSocket layer closes the connection underneath.
void teardown(boost::beast::role_type role, CloseGate& gate, boost::system::error_code& ec);

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, CloseGate& gate, TeardownHandler&& handler) {
    boost::beast::websocket::async_teardown(role, gate.next_layer(), std::forward<TeardownHandler>(handler));
}

} // namespace corvane
