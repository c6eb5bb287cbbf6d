// Which peers may connect, and which browser origins may upgrade.
#include "server.hpp"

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
    return !origin_host.empty() && origin_host == lower(host_part(host));
}

} // namespace corvane
