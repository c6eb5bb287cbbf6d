/*
 * Opens the benchmark's client connections over loopback and packs and reads the small messages
 * they exchange. A phone starts as a plain TCP connection from `open_tcp`, then goes through the
 * WebSocket upgrade, the hello and the wait for the welcome, and any failed step ends the
 * coroutine with an `Error` that names it. The remaining functions carry a number through a
 * message and back, so that a sender and a receiver can match the two.
 */
#include "bench_phone.hpp"

#include "bench_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <charconv>
#include <optional>

namespace corvane::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

namespace {

auto tuple_awaitable() { return asio::as_tuple(asio::use_awaitable); }

// The parts are joined without JSON escaping, so the id and token must hold no quotes or
// backslashes. The server knows only the phones it was started with, so `index` must be below that
// count.
std::string hello_text(std::size_t index) {
    return R"({"t":"hello","proto":1,"device_id":")" + phone_device_id(index) + R"(","device_name":"Bench phone )" +
           std::to_string(index) + R"(","token":")" + phone_token(index) + R"("})";
}

} // namespace

asio::awaitable<Result<tcp::socket>> open_tcp(std::uint16_t port) {
    tcp::socket socket(co_await asio::this_coro::executor);
    tcp::endpoint server(asio::ip::address_v4::loopback(), port);
    auto [ec] = co_await socket.async_connect(server, tuple_awaitable());
    if (ec) co_return Error(ec.message()).context("connecting");
    socket.set_option(tcp::no_delay(true), ec);
    co_return std::move(socket);
}

asio::awaitable<Result<std::unique_ptr<PhoneSocket>>> open_phone(std::uint16_t port, std::size_t index) {
    auto socket = co_await open_tcp(port);
    if (!socket) co_return std::move(socket).error();
    auto ws = std::make_unique<PhoneSocket>(std::move(*socket));
    auto host = "127.0.0.1:" + std::to_string(port);
    auto [hec] = co_await ws->async_handshake(host, "/", tuple_awaitable());
    if (hec) co_return Error(hec.message()).context("WebSocket handshake");

    // `asio::buffer` does not own its bytes, so the text stays in a local that outlives the
    // suspended write.
    auto hello = hello_text(index);
    ws->text(true);
    auto [wec, written] = co_await ws->async_write(asio::buffer(hello), tuple_awaitable());
    if (wec) co_return Error(wec.message()).context("sending the hello");

    beast::flat_buffer buffer;
    for (;;) {
        auto [rec, n] = co_await ws->async_read(buffer, tuple_awaitable());
        if (rec) co_return Error(rec.message()).context("waiting for the welcome");
        auto text = beast::buffers_to_string(buffer.data());
        // Each read appends to the buffer; without this the next text would still begin with the
        // previous message.
        buffer.consume(buffer.size());
        if (text.starts_with(R"({"t":"welcome")")) break;
        if (!text.starts_with(R"({"t":"focus")")) co_return Error("unexpected answer to the hello: " + text);
    }
    co_return std::move(ws);
}

std::array<unsigned char, 5> motion_record(std::uint32_t sequence) {
    return {1, static_cast<unsigned char>(sequence), static_cast<unsigned char>(sequence >> 8),
            static_cast<unsigned char>(sequence >> 16), static_cast<unsigned char>(sequence >> 24)};
}

std::uint32_t motion_sequence(std::int32_t dx, std::int32_t dy) {
    // The 16-bit casts strip the sign extension. Sequence 131071 (0x1FFFF) travels as dx = -1 and
    // dy = 1, and comes back as 0xFFFF | 0x10000; a plain -1 would set the upper half too.
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(dx)) |
           static_cast<std::uint32_t>(static_cast<std::uint16_t>(dy)) << 16;
}

std::optional<std::uint64_t> message_id(std::string_view text) {
    constexpr std::string_view key = R"("id":)";
    auto at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t id = 0;
    auto digits = text.substr(at + key.size());
    // Parsing stops at the first non-digit, so `7}` gives 7. No digits, a quoted number or one
    // beyond 64 bits gives an error and so no id.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc()) return std::nullopt;
    return id;
}

} // namespace corvane::bench
