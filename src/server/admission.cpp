// Which peers may connect, and which browser origins may upgrade.
#include "server/server.hpp"

#include <algorithm>
#include <cctype>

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

// The host part of "host", "host:port", "[v6]" or "[v6]:port".
std::string_view host_part(std::string_view authority) {
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    auto colon = authority.rfind(':');
    return colon == std::string_view::npos ? authority : authority.substr(0, colon);
}

// Names that a web site's owner cannot point at this computer through public DNS: IP literals,
// "localhost", and ".local" names, which only multicast DNS on this link answers.
bool names_this_link(std::string_view host) {
    if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
    boost::system::error_code ec;
    (void)boost::asio::ip::make_address(std::string(host), ec);
    if (!ec) return true;
    if (host.ends_with('.')) host.remove_suffix(1);
    return host == "localhost" || (host.size() > 6 && host.ends_with(".local"));
}

} // namespace

bool peer_allowed(const boost::asio::ip::address& address) {
    return address.is_v4() ? v4_allowed(address.to_v4()) : v6_allowed(address.to_v6());
}

bool origin_allowed(std::string_view origin, std::string_view host) {
    if (origin.empty()) return true;
    auto scheme_end = origin.find("://");
    if (scheme_end == std::string_view::npos) return false; // "null" and other opaque origins
    auto authority = origin.substr(scheme_end + 3);
    authority = authority.substr(0, authority.find('/'));
    auto origin_host = lower(host_part(authority));
    // A page served from a name its owner then points at 127.0.0.1 (DNS rebinding) names the
    // same host in both headers; so a browser must also have reached us by a name of this link.
    return !origin_host.empty() && origin_host == lower(host_part(host)) && names_this_link(origin_host);
}

} // namespace corvane
