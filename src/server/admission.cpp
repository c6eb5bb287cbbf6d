// Which peers may connect, and which browser origins may upgrade.
#include "server/server.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace corvane {
namespace {

bool v4_allowed(const boost::asio::ip::address_v4& a) {
    auto b = a.to_bytes();
    return b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) || (b[0] == 172 && (b[1] & 0xf0) == 16) ||
           (b[0] == 192 && b[1] == 168);
}

bool v6_allowed(const boost::asio::ip::address_v6& a) {
    if (a.is_v4_mapped()) return v4_allowed(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a));
    auto b = a.to_bytes();
    return a.is_loopback() || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) || (b[0] & 0xfe) == 0xfc;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A host and port as an origin (RFC 6454) or a Host header names them.
struct Authority {
    std::string host; // lower case, without a trailing dot; an IPv6 literal without its brackets
    std::uint16_t port = 0;
};

std::optional<std::uint16_t> parse_port(std::string_view digits) {
    unsigned value = 0;
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// "host", "host:port", "[v6]" or "[v6]:port"; nothing else (no user, path, query or fragment).
std::optional<Authority> parse_authority(std::string_view text, std::uint16_t default_port) {
    if (text.find_first_of("/?#@ \t") != std::string_view::npos) return std::nullopt;
    Authority out;
    std::string_view rest;
    if (text.starts_with('[')) {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = lower(text.substr(1, close - 1));
        rest = text.substr(close + 1);
    } else {
        auto colon = text.find(':');
        out.host = lower(text.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
        if (out.host.ends_with('.')) out.host.pop_back();
    }
    if (out.host.empty()) return std::nullopt;
    out.port = default_port;
    if (!rest.empty()) {
        if (rest.front() != ':') return std::nullopt;
        auto port = parse_port(rest.substr(1));
        if (!port) return std::nullopt;
        out.port = *port;
    }
    return out;
}

struct Origin {
    std::string scheme;
    Authority authority;
};

std::optional<Origin> parse_origin(std::string_view text) {
    auto scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) return std::nullopt; // "null" and other opaque origins
    Origin out{lower(text.substr(0, scheme_end)), {}};
    std::uint16_t default_port = 0;
    if (out.scheme == "http" || out.scheme == "ws") default_port = 80;
    else if (out.scheme == "https" || out.scheme == "wss") default_port = 443;
    else return std::nullopt;
    auto authority = parse_authority(text.substr(scheme_end + 3), default_port);
    if (!authority) return std::nullopt;
    out.authority = std::move(*authority);
    return out;
}

std::optional<boost::asio::ip::address> address_literal(const std::string& host) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(host, ec);
    if (ec) return std::nullopt;
    return address;
}

// Names no web site's owner can point at this computer: address literals and the computer's
// own names. Any other name (a web site's, or another LAN host's ".local" name) may be made to
// resolve to this computer by whoever controls it (DNS rebinding).
bool names_this_computer(const std::string& host, const OwnOrigins& own) {
    return address_literal(host) || std::find(own.names.begin(), own.names.end(), host) != own.names.end();
}

bool same_host(const std::string& a, const std::string& b) {
    auto x = address_literal(a), y = address_literal(b);
    if (x || y) return x && y && *x == *y;
    return a == b;
}

// The names the pairing page answers to (it listens on 127.0.0.1 only).
bool names_the_page(const std::string& host) { return host == "127.0.0.1" || host == "localhost"; }

} // namespace

bool peer_allowed(const boost::asio::ip::address& address) {
    return address.is_v4() ? v4_allowed(address.to_v4()) : v6_allowed(address.to_v6());
}

OwnOrigins own_origins(std::uint16_t port, std::uint16_t page_port, const std::optional<std::string>& host_name) {
    OwnOrigins own{port, page_port, {"localhost"}};
    auto host = strip_local_suffix(lower(host_name.value_or("ostrel")));
    if (host.ends_with('.')) host.pop_back();
    if (!host.empty()) {
        own.names.push_back(host);
        own.names.push_back(host + ".local");
    }
    return own;
}

bool origin_allowed(std::string_view origin_text, std::string_view host_text, const OwnOrigins& own) {
    if (origin_text.empty()) return true; // a phone, not a browser page
    auto origin = parse_origin(origin_text);
    auto host = parse_authority(host_text, 80);
    if (!origin || !host || host->port != own.port) return false;
    const auto& from = origin->authority;
    if (!names_this_computer(from.host, own) || !names_this_computer(host->host, own)) return false;
    // The WebSocket endpoint's own origin: no page is served from it, so a client that names
    // its own address as origin is no page at all.
    bool endpoint = (origin->scheme == "http" || origin->scheme == "ws") && from.port == own.port &&
                    same_host(from.host, host->host);
    // The pairing page, which this program serves on the loopback interface.
    bool pairing_page = origin->scheme == "http" && from.port == own.page_port && names_the_page(from.host);
    return endpoint || pairing_page;
}

} // namespace corvane
