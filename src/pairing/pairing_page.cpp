#include "pairing/pairing_page.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "net/accepting.hpp"
#include "net/listening.hpp"
#include "net/socket_errors.hpp"
#include "pairing/banner.hpp"
#include "pairing/qr.hpp"
#include "startup/cli.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

namespace corvane {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr std::string_view page_head = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<title>Pair with {name}</title>
<meta name="generator" content="corvane-server {version}">
<!-- The PIN rotates on every pairing, so the page reloads to stay truthful. -->
<meta http-equiv="refresh" content="20">
<style>
  :root { color-scheme: dark; }
  body { margin:0; min-height:100vh; display:grid; place-items:center;
         background:#171514; color:#F3EFEA;
         font:16px/1.5 -apple-system,BlinkMacSystemFont,system-ui,sans-serif; }
  .card { text-align:center; padding:40px 44px; }
  .kicker { font-size:11px; letter-spacing:.18em; text-transform:uppercase;
            color:#E1AD66; margin-bottom:10px; }
  h1 { font-size:28px; font-weight:600; margin:0 0 6px; }
  .sub { color:rgba(243,239,234,.62); margin:0 0 26px; font-size:14px; }
  .qr { background:#fff; padding:16px; border-radius:18px; display:inline-block;
        line-height:0; }
  .qr svg { width:260px; height:260px; display:block; }
  .pin { font-size:44px; font-weight:600; letter-spacing:.22em;
         margin:26px 0 4px; font-variant-numeric:tabular-nums; }
  .addr { color:rgba(243,239,234,.55); font-size:13px;
          font-family:ui-monospace,SFMono-Regular,monospace; }
  ol { text-align:left; max-width:330px; margin:26px auto 0; padding-left:20px;
       color:rgba(243,239,234,.62); font-size:13px; }
  li { margin:6px 0; }
  .foot { margin-top:24px; font-size:12px; color:rgba(243,239,234,.55); }
  .notice { color:#E1AD66; font-size:14px; margin:18px 0 0; }
  .resume button { margin-top:10px; font:inherit; padding:6px 16px; border-radius:8px; }
</style>
<script>
// The PIN changes on every pairing and after too many wrong attempts: look again every second
// and show the fresh card, so nobody types a PIN that is already gone.
setInterval(async () => {
  try {
    const fresh = await fetch(location.href, { cache: "no-store" });
    const card = new DOMParser().parseFromString(await fresh.text(), "text/html").querySelector(".card");
    const shown = document.querySelector(".card");
    if (card && shown && card.innerHTML !== shown.innerHTML) shown.replaceWith(card);
  } catch (e) {}
}, 1000);
</script>
</head>
)";

// Ends with the tags that close the card, the body and the document, which render_page and
// page_head opened; it must stay the last piece appended.
constexpr std::string_view page_steps = R"(  <ol>
    <li>Open Corvane on the phone. The phone must be on the same network (the same Wi-Fi) as this computer.</li>
    <li>Tap <b>Scan QR</b> and point it here — or pick this computer from the list and type the PIN.</li>
    <li>That is the last time: the phone reconnects on its own after this.</li>
  </ol>
  <div class="foot">This page is only reachable from this computer.</div>
</div>
</body>
</html>
)";

// Works in one pass, so the ampersands it writes are not escaped again: "<b>" becomes "&lt;b&gt;".
// Escaping both kinds of quote makes the result fit for attribute values too.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string count_line(std::size_t trusted) {
    if (trusted == 0) return "No phone paired yet";
    if (trusted == 1) return "1 phone paired \u00b7 scan to add another";
    return fmt::format("{} phones paired \u00b7 scan to add another", trusted);
}

// The SVG element alone: anything a renderer puts before it (an XML declaration) cannot stand
// inside a page.
std::string qr_image(const std::string& url) {
    auto code = qr::encode(url);
    // A URL too long for a code still leaves a usable page, as the address and the PIN stand below
    // it as text.
    if (!code) return "<p>could not build the code</p>";
    auto image = qr::svg(*code);
    auto start = image.find("<svg");
    return start == std::string::npos ? image : image.substr(start);
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Folds only the ASCII letters, independent of the locale, which is enough for header names and
// the two host names compared here.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The whole value must match: with port 1979, "localhost" and "LOCALHOST:1979" pass, while
// "localhost:80" and "localhost.example" do not.
bool is_loopback_host(std::string_view host, std::uint16_t port) {
    auto with_port = [&](std::string_view name) { return fmt::format("{}:{}", name, port); };
    for (std::string_view name : {"127.0.0.1", "localhost"})
        if (equals_ignoring_case(host, name) || equals_ignoring_case(host, with_port(name))) return true;
    return false;
}

Result<tcp::acceptor> bind_loopback(const asio::any_io_executor& executor, std::uint16_t port,
                                    boost::system::error_code& ec) {
    tcp::acceptor acceptor(executor);
    if ((ec = listen_on(acceptor, {asio::ip::address_v4::loopback(), port})))
        return Error(socket_error_text(ec)).context(fmt::format("binding the pairing page on 127.0.0.1:{}", port));
    return acceptor;
}

// Whether a program listens on the port (it accepts a connection).
asio::awaitable<bool> someone_listens(const asio::any_io_executor& executor, std::uint16_t port) {
    tcp::socket probe(executor);
    auto [ec] = co_await probe.async_connect({asio::ip::address_v4::loopback(), port},
                                             asio::as_tuple(asio::use_awaitable));
    co_return !ec;
}

// Binds the page's port. A port in use where nothing listens is held by the connections of a run
// that has just ended (Windows keeps a port bound for exclusive use until they are gone) or by a
// socket about to close: the bind is tried again, once a second, for a while. A port another
// program listens on is given up at once.
asio::awaitable<Result<tcp::acceptor>> bind_page_port(const asio::any_io_executor& executor, std::uint16_t port) {
    boost::system::error_code ec;
    auto acceptor = bind_loopback(executor, port, ec);
    auto give_up = std::chrono::steady_clock::now() + page_bind_patience;
    bool said = false;
    while (!acceptor && ec == asio::error::address_in_use && std::chrono::steady_clock::now() < give_up &&
           !co_await someone_listens(executor, port)) {
        if (!said)
            log::info(log::pairing_page, fmt::format("pairing page port {} is still held; trying again", port));
        said = true;
        asio::steady_timer pause(executor, std::chrono::seconds(1));
        co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
        acceptor = bind_loopback(executor, port, ec);
    }
    co_return acceptor;
}

asio::awaitable<void> discard_input(tcp::socket& socket) {
    std::array<char, 1024> sink;
    // Ends when the client closes, which arrives as an error code, or after 64 KiB, so a client
    // that keeps sending cannot hold the task by that.
    for (std::size_t total = 0; total < 64 * 1024;) {
        auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        total += n;
    }
}

// Closing a socket whose input was not all read makes the system reset the connection, and the
// reset can destroy the response before the browser has read it. So after the response, give
// the client a moment to read it and close its side first.
asio::awaitable<void> linger(tcp::socket& socket) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(socket.get_executor(), std::chrono::seconds(2));
    // Whichever side finishes first cancels the other, so this lasts two seconds at most.
    co_await (discard_input(socket) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
}

// Expects the line without its line ending. A line without a colon is no header and gives false.
bool is_host_header(std::string_view line) {
    auto colon = line.find(':');
    return colon != std::string_view::npos && equals_ignoring_case(line.substr(0, colon), "host");
}

// An unfinished line that is, or may grow into, a Host header.
bool may_be_host_header(std::string_view line) {
    constexpr std::string_view host = "host:";
    if (line.empty()) return false;
    // A line shorter than "host:" is compared with as many of its first letters: "Ho" may still
    // grow into a Host header, "Ac" may not.
    return line.size() < host.size() ? equals_ignoring_case(line, host.substr(0, line.size())) : is_host_header(line);
}

// Reads the request head until it is whole, the client stops sending, or the time limit;
// gives nothing when the head runs past `page_request_limit`.
asio::awaitable<std::optional<std::string>> read_head(tcp::socket& socket, std::chrono::steady_clock::duration limit) {
    using namespace asio::experimental::awaitable_operators;
    // One timer covers the whole head, not each read, so a client sending a byte at a time gains
    // no extra time.
    asio::steady_timer deadline(socket.get_executor(), limit);
    std::string head;
    std::array<char, 2048> chunk;
    while (!request_head_complete(head)) {
        if (head.size() >= page_request_limit) co_return std::nullopt;
        // Never asks for more than the limit leaves, so head cannot outgrow it. A head that is
        // complete at exactly the limit is still accepted, because the loop condition is tested
        // first.
        auto room = std::min(chunk.size(), page_request_limit - head.size());
        // as_tuple turns a failed read into an ordinary result. If it threw instead, the || would
        // not count it as finished and would go on waiting for the timer.
        auto read = co_await (socket.async_read_some(asio::buffer(chunk.data(), room), asio::as_tuple(asio::use_awaitable)) ||
                              deadline.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (read.index() == 1) break; // out of time
        auto [ec, n] = std::get<0>(read);
        if (ec) break; // the end of the stream, or a failure: judge what came
        head.append(chunk.data(), n);
    }
    co_return head;
}

asio::awaitable<void> answer(tcp::socket socket, std::uint16_t port, std::function<PairingSnapshot()> snapshot,
                             std::function<void()> resume, std::chrono::steady_clock::duration time_limit) {
    // Every method and path gets the same page but the resume form's; only the Host header is judged.
    auto head = co_await read_head(socket, time_limit);
    std::string response;
    if (!head || !host_allows_page(*head, port)) {
        response = forbidden_response();
    } else {
        auto state = snapshot();
        if (resume && is_resume_request(*head, state.resume_key)) {
            resume();
            response = see_page_response();
        } else {
            response = http_response(render_page(state, lan_ip()));
        }
    }
    co_await asio::async_write(socket, asio::buffer(response), asio::as_tuple(asio::use_awaitable));

    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    co_await linger(socket);
    socket.close(ignored);
}

} // namespace

std::uint16_t page_port(std::uint16_t ws_port) {
    // Adding 1 to 65535 would wrap to port 0, so that one case steps down instead; 1978 gives
    // 1979.
    return ws_port == 65535 ? std::uint16_t{65534} : static_cast<std::uint16_t>(ws_port + 1);
}

std::string page_address(std::uint16_t ws_port) { return fmt::format("http://127.0.0.1:{}/", page_port(ws_port)); }

// Two failures are told apart: the launcher could not be started, or it ran and ended with a code
// other than 0.
Result<void> open_in_browser(std::uint16_t ws_port) {
    auto status = platform::launch_browser(page_address(ws_port));
    if (!status) return std::move(status).error().context("opening the browser");
    if (*status != 0) return Error("opening the browser failed with " + platform::describe_exit_code(*status));
    return ok();
}

std::string render_page(const PairingSnapshot& snapshot, std::string_view host) {
    auto name = escape_html(snapshot.name);
    auto url = pairing_url(host, snapshot.port, snapshot.name, snapshot.pin);

    std::string page(page_head);
    page.replace(page.find("{name}"), 6, name);
    page.replace(page.find("{version}"), 9, version);
    page += "<body>\n<div class=\"card\">\n";
    page += "  <div class=\"kicker\">Corvane \u00b7 pair a phone</div>\n";
    page += "  <h1>" + name + "</h1>\n";
    page += "  <p class=\"sub\">" + count_line(snapshot.trusted) + "</p>\n";
    if (host.empty())
        page += fmt::format("  <p class=\"notice\" role=\"status\">{}. The code shows here as soon as it is "
                            "connected.</p>\n", no_network_text);
    else
        page += "  <div class=\"qr\">" + qr_image(url) + "</div>\n";
    if (snapshot.pin_pairing_paused) {
        page += fmt::format("  <form class=\"resume\" method=\"post\" action=\"/resume?key={}\">\n", escape_html(snapshot.resume_key));
        page += fmt::format("    <p class=\"notice\" role=\"alert\">{} wrong PINs were entered, so PIN pairing is paused: "
                            "no PIN is accepted until you resume it.</p>\n", snapshot.wrong_pins);
        page += "    <button type=\"submit\">Resume PIN pairing</button>\n  </form>\n";
    } else if (snapshot.pin_replaced_after_lockout) {
        page += "  <p class=\"notice\" role=\"status\">Wrong PINs were entered, so the PIN changed. Use this one.</p>\n";
    }
    if (!snapshot.unreachable_reason.empty())
        page += "  <p class=\"notice\" role=\"alert\">" + escape_html(snapshot.unreachable_reason) + "</p>\n";
    page += "  <div class=\"pin\">" + escape_html(snapshot.pin) + "</div>\n";
    if (!host.empty()) page += fmt::format("  <div class=\"addr\">{}:{}</div>\n", escape_html(host), snapshot.port);
    page += page_steps;
    return page;
}

// The body is passed as an argument, not as part of the format, so its braces come through
// untouched. Content-Length counts bytes, which is what size() gives for UTF-8 text. no-store
// keeps an old PIN out of the browser's cache.
std::string http_response(std::string_view body) {
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                       "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                       body.size(), body);
}

std::string forbidden_response() {
    constexpr std::string_view body = "This page is only reachable from this computer.\n";
    return fmt::format("HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain; charset=utf-8\r\n"
                       "Cache-Control: no-store\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                       body.size(), body);
}

bool is_resume_request(std::string_view head, std::string_view key) {
    if (key.empty()) return false;
    auto line = head.substr(0, head.find('\n'));
    auto wanted = fmt::format("POST /resume?key={} HTTP/1.", key);
    return line.starts_with(wanted);
}

std::string see_page_response() {
    return "HTTP/1.1 303 See Other\r\nLocation: /\r\nCache-Control: no-store\r\nContent-Length: 0\r\n"
           "Connection: close\r\n\r\n";
}

bool request_head_complete(std::string_view received) {
    auto end_of_line = received.find('\n');
    if (end_of_line == std::string_view::npos) return false;
    // A first line such as "GET /" has no version and no headers after it, so waiting for an empty
    // line would only run into the time limit.
    if (received.substr(0, end_of_line).find(" HTTP/") == std::string_view::npos) return true;
    // The search starts at the newline of the first line itself, so "GET / HTTP/1.1\r\n\r\n", with
    // no headers at all, counts as complete. Bare newlines are accepted as well.
    return received.find("\n\r\n", end_of_line) != std::string_view::npos ||
           received.find("\n\n", end_of_line) != std::string_view::npos;
}

// Walks the lines after the request line up to the empty one. Every Host header has to pass, so a
// good one does not make up for a bad one beside it.
bool host_allows_page(std::string_view head, std::uint16_t page_port) {
    auto end_of_line = head.find('\n');
    if (end_of_line == std::string_view::npos) return true; // not even a whole first line
    std::string_view rest = head.substr(end_of_line + 1);
    for (;;) {
        end_of_line = rest.find('\n');
        auto line = rest.substr(0, end_of_line);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The last line was cut off, so its value cannot be relied on: "Ho" and even "Host:
        // localhost" without a newline are refused, while "Accept: te" is let through.
        if (end_of_line == std::string_view::npos) return !may_be_host_header(line);
        if (line.empty()) return true; // the end of the headers
        if (is_host_header(line) && !is_loopback_host(trim_blanks(line.substr(line.find(':') + 1)), page_port))
            return false;
        rest = rest.substr(end_of_line + 1);
    }
}

asio::awaitable<Result<void>> serve_page(asio::any_io_executor executor, std::uint16_t ws_port,
                                         std::function<PairingSnapshot()> snapshot,
                                         std::chrono::steady_clock::duration request_time_limit,
                                         std::function<void()> resume) {
    auto port = page_port(ws_port);
    auto acceptor = co_await bind_page_port(executor, port);
    if (!acceptor) co_return std::move(acceptor).error();
    log::info(log::pairing_page, fmt::format("pairing page on http://127.0.0.1:{}/", port));
    ShortageReport shortage;
    shortage.began = [](const std::string& why) {
        log::warn(log::pairing_page, "pairing page cannot accept for now, trying again: " + why);
    };
    shortage.ended = [] { log::info(log::pairing_page, "pairing page accepting again"); };
    for (;;) {
        // Each connection on a strand of its own: after the response its read and its timer
        // race, and their handlers must not touch the socket at once.
        auto accepted = co_await accept_next(*acceptor, shortage);
        if (!accepted) co_return std::move(accepted).error();
        auto socket = std::move(*accepted);
        auto strand = socket.get_executor();
        asio::co_spawn(strand, answer(std::move(socket), port, snapshot, resume, request_time_limit), asio::detached);
    }
}

} // namespace corvane
