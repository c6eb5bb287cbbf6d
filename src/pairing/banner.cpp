#include "pairing/banner.hpp"

#include "base/platform.hpp"
#include "pairing/pairing_page.hpp"
#include "pairing/qr.hpp"
#include "startup/cli.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include <cstdio>

namespace corvane {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works on bytes, not characters: a space becomes %20 and a two-byte UTF-8 character becomes two
// escapes. Three times the input size is therefore the most it can need.
std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

} // namespace

// Only the name is encoded; host and pin go in as they are, so they must not hold characters with
// a meaning in a URL.
std::string pairing_url(std::string_view host, std::uint16_t port, std::string_view name, std::string_view pin) {
    return fmt::format("ostrel://pair?v=1&host={}&port={}&name={}&pin={}", host, port, percent_encode(name), pin);
}

namespace {

bool is_private(const Ipv4Bytes& a) {
    // The mask keeps the upper four bits, so 172.16 to 172.31 match: 20 & 0xF0 is 16, but 32 &
    // 0xF0 is 32.
    return a[0] == 10 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168);
}
bool is_link_local(const Ipv4Bytes& a) { return a[0] == 169 && a[1] == 254; }
bool is_usable_route(const Ipv4Bytes& a) { return a[0] != 127 && a != Ipv4Bytes{}; }

std::string dotted(const Ipv4Bytes& a) { return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]); }

// The local address of the route to the internet, if there is one.
std::optional<Ipv4Bytes> routed_address() {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    boost::system::error_code ec;
    socket.open(asio::ip::udp::v4(), ec);
    if (!ec) socket.bind({asio::ip::address_v4::any(), 0}, ec);
    // Connecting a UDP socket sends nothing: the system only picks the route to this public
    // address, and with it the local address of the interface that leads to the internet.
    if (!ec) socket.connect({asio::ip::make_address_v4("8.8.8.8"), 80}, ec);
    asio::ip::udp::endpoint local;
    if (!ec) local = socket.local_endpoint(ec);
    socket.close(ec);
    // After a failure, local is still the default endpoint, which is IPv4 0.0.0.0. It passes this
    // test, and is_usable_route turns it down later.
    if (!local.address().is_v4()) return std::nullopt;
    return local.address().to_v4().to_bytes();
}

} // namespace

std::string choose_lan_ip(std::optional<Ipv4Bytes> routed, const std::vector<Ipv4Bytes>& up) {
    if (routed && is_usable_route(*routed)) return dotted(*routed);
    // A LAN without internet, or a phone's hotspot: a phone there still reaches these.
    for (auto wanted : {is_private, is_link_local})
        for (const auto& address : up)
            if (wanted(address)) return dotted(address);
    return {};
}

std::string lan_ip() { return choose_lan_ip(routed_address(), platform::ipv4_addresses_up()); }

std::string banner_text(const PairingSnapshot& snapshot, std::string_view host) {
    auto url = pairing_url(host, snapshot.port, snapshot.name, snapshot.pin);
    // Without an address, a code would lead the phone nowhere.
    auto qr_text = host.empty() ? Result<std::string>(Error("no address")) : qr::terminal_qr(url);
    auto address = host.empty() ? std::string(no_network_text) : fmt::format("ws://{}:{}", host, snapshot.port);

    std::string out = "\n";
    out += fmt::format("  Corvane \u00b7 server v{}\n", version);
    out += fmt::format("  {} \u2014 {}{}\n", snapshot.name, address,
                       snapshot.dry_run ? "  [dry-run: input is counted, not injected]" : "");
    out += "\n";
    out += fmt::format("  Pairing PIN:  {}\n", snapshot.pin);
    out += fmt::format("  Pairing page: {}\n", page_address(snapshot.port));
    if (snapshot.pin_pairing_paused)
        out += "  PIN pairing is paused after too many wrong PINs: resume it on the pairing page.\n";
    out += "\n";
    if (host.empty()) out += "  The code shows here as soon as it is connected.\n";
    if (qr_text) {
        std::string_view rest = *qr_text;
        while (!rest.empty()) {
            auto end = rest.find('\n');
            auto line = rest.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            out += "  ";
            out += line;
            out += '\n';
            rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        }
    }
    out += "\n";
    return out;
}

void print_pairing_banner(const PairingSnapshot& snapshot) { print_pairing_banner(snapshot, lan_ip()); }

void print_pairing_banner(const PairingSnapshot& snapshot, std::string_view host) {
    auto text = banner_text(snapshot, host);
    // One write under the stream's lock, so two banners printed at once do not mix.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace corvane
