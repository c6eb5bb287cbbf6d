#include "pairing/page_probe.hpp"

#include "pairing/pairing_page.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

namespace corvane {

namespace {
// The page is a few kilobytes; its head, with the tag, comes first.
constexpr std::size_t page_read_max = 64 * 1024;
constexpr std::string_view generator_tag = "<meta name=\"generator\" content=\"corvane-server ";
} // namespace

std::optional<std::string> page_generator_version(std::string_view page) {
    auto at = page.find(generator_tag);
    if (at == std::string_view::npos) return std::nullopt;
    auto rest = page.substr(at + generator_tag.size());
    auto end = rest.find('"');
    if (end == std::string_view::npos || end == 0 || end > 32) return std::nullopt;
    return std::string(rest.substr(0, end));
}

std::optional<std::string> running_version(std::uint16_t ws_port, std::chrono::milliseconds limit) {
    namespace asio = boost::asio;
    using asio::ip::tcp;
    asio::io_context io;
    tcp::socket socket(io);
    auto port = page_port(ws_port);
    std::string request = fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", port);
    std::string received;
    bool done = false;
    socket.async_connect({asio::ip::address_v4::loopback(), port}, [&](boost::system::error_code ec) {
        if (ec) {
            done = true;
            return;
        }
        asio::async_write(socket, asio::buffer(request), [&](boost::system::error_code wec, std::size_t) {
            if (wec) {
                done = true;
                return;
            }
            asio::async_read(socket, asio::dynamic_buffer(received, page_read_max),
                             [&](boost::system::error_code, std::size_t) { done = true; });
        });
    });
    io.run_for(limit);
    if (!done) return std::nullopt;
    return page_generator_version(received);
}

} // namespace corvane
