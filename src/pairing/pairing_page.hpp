// The pairing page: a small HTML page on 127.0.0.1 that shows the QR code and the PIN.
#pragma once

#include "base/error.hpp"
#include "pairing/pairing_snapshot.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

/// The page listens on the port after the WebSocket port (the one below for 65535).
std::uint16_t page_port(std::uint16_t ws_port);
/// "http://127.0.0.1:{page port}/".
std::string page_address(std::uint16_t ws_port);

/// Opens the pairing page of the server on `ws_port` in the default browser.
Result<void> open_in_browser(std::uint16_t ws_port);

/// The whole HTML page for the state, with `host` as the LAN address in the code and the
/// address line.
std::string render_page(const PairingSnapshot& snapshot, std::string_view host);

/// The 200 response carrying `body` as HTML, closing the connection after it.
std::string http_response(std::string_view body);

/// The 403 response for a request addressed to another host name; it carries no PIN.
std::string forbidden_response();

/// Whether the request head is the page's own resume form: "POST /resume?key=" and `key`.
/// Only this page carries the key, and other pages cannot read it.
bool is_resume_request(std::string_view head, std::string_view key);
/// The answer to it: back to the page.
std::string see_page_response();

/// The longest request head the page reads; a longer one is refused, as its Host may lie
/// beyond.
inline constexpr std::size_t page_request_limit = 16 * 1024;
/// How long the page tries again to bind a port that closing connections still hold (Windows
/// keeps connections closed first by the page for up to four minutes).
inline constexpr std::chrono::seconds page_bind_patience{240};
/// How long a connection may take to send its request head, as a phone its hello.
inline constexpr std::chrono::seconds page_request_time_limit{10};

/// Whether `received` holds a whole request head: up to the empty line after the headers, or
/// a first line that is not HTTP/1.x (nothing follows such a line).
bool request_head_complete(std::string_view received);

/// Whether the page may answer a request head as read (whole, or what came before the client
/// stopped sending or the time ran out). Any web site can point its own name at 127.0.0.1, so
/// a browser there would send that name as Host: only "127.0.0.1" and "localhost", alone or
/// with `page_port`, see the page. A request without a Host header (so not from a browser), or
/// no HTTP at all, sees it too; one whose unfinished last line may be a Host header does not.
bool host_allows_page(std::string_view head, std::uint16_t page_port);

/// Serves the page on 127.0.0.1 at `page_port(ws_port)`, one task per connection, each
/// rendering a fresh `snapshot()` once its request head is in or `request_time_limit` has
/// passed; the page's resume form calls `resume`. Waits out a shortage of descriptors or buffers; runs until accepting fails
/// otherwise and gives that error. A failed bind gives "binding the pairing page on
/// 127.0.0.1:{port}", at once when another program listens there, after `page_bind_patience`
/// when the port stays held without a listener.
boost::asio::awaitable<Result<void>> serve_page(
    boost::asio::any_io_executor executor, std::uint16_t ws_port, std::function<PairingSnapshot()> snapshot,
    std::chrono::steady_clock::duration request_time_limit = page_request_time_limit,
    std::function<void()> resume = {});

} // namespace corvane
