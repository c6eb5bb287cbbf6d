#include "server/attempt_source.hpp"
#include "server/server.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(AdmissionTest, PeerAddresses) {
    struct Case {
        const char* address;
        bool admitted;
    };
    for (auto [address, admitted] : std::initializer_list<Case>{
             {"192.168.1.20", true}, {"10.1.2.3", true}, {"172.16.0.1", true}, {"172.31.255.255", true},
             {"169.254.10.10", true}, {"127.0.0.1", true}, {"127.255.0.9", true},
             {"172.15.0.1", false}, {"172.32.0.1", false}, {"169.253.1.1", false}, {"192.169.0.1", false},
             {"8.8.8.8", false}, {"100.64.0.1", false}, {"0.0.0.0", false}, {"224.0.0.251", false},
             {"::1", true}, {"fe80::1", true}, {"febf::1", true}, {"fd00::5", true}, {"fc00::1", true},
             {"::ffff:192.168.0.7", true}, {"2001:db8::1", false}, {"::ffff:8.8.8.8", false}, {"fec0::1", false},
             {"::", false}, {"ff02::fb", false}, {"::192.168.0.7", false}}) {
        EXPECT_EQ(peer_allowed(boost::asio::ip::make_address(address)), admitted) << address;
    }
}

// One host holds a whole IPv6 /64: its attempts are counted together.
TEST(AdmissionTest, AttemptsAreCountedPerIpv4AddressAndPerIpv6Network) {
    auto source = [](const char* address) { return attempt_source(boost::asio::ip::make_address(address)); };
    EXPECT_EQ(source("192.168.1.20"), "192.168.1.20");
    EXPECT_EQ(source("::ffff:192.168.1.20"), "192.168.1.20");
    EXPECT_NE(source("192.168.1.20"), source("192.168.1.21"));
    EXPECT_EQ(source("fe80::1"), source("fe80::abcd:1234:5678:9abc"));
    EXPECT_EQ(source("fd00:1:2:3::5"), "fd00:1:2:3::/64");
    EXPECT_NE(source("fd00:1:2:3::5"), source("fd00:1:2:4::5"));
}

// The computer "desk", its WebSocket on 1978 and its pairing page on 1979.
const OwnOrigins desk = own_origins(1978, 1979, "Desk");

struct OriginCase {
    const char* origin;
    const char* host;
    bool allowed;
};

void expect_origins(std::initializer_list<OriginCase> cases) {
    for (auto [origin, host, allowed] : cases)
        EXPECT_EQ(origin_allowed(origin, host, desk), allowed) << origin << " vs " << host;
}

TEST(AdmissionTest, ThisComputersNames) {
    EXPECT_EQ(desk.names, (std::vector<std::string>{"localhost", "desk", "desk.local"}));
    EXPECT_EQ(own_origins(1978, 1979, "Desk.local.LOCAL").names,
              (std::vector<std::string>{"localhost", "desk", "desk.local"}));
    EXPECT_EQ(own_origins(1978, 1979, std::nullopt).names,
              (std::vector<std::string>{"localhost", "ostrel", "ostrel.local"}));
}

// An origin is scheme, host and port: only the endpoint's own and the pairing page's are let in,
// so a page that any other program of this computer serves cannot open the socket.
TEST(AdmissionTest, OnlyThisProgramsOwnOriginsOpenTheSocket) {
    expect_origins({
        {"", "192.168.1.5:1978", true}, // the phone app sends no Origin
        {"http://192.168.1.5:1978", "192.168.1.5:1978", true},
        {"ws://192.168.1.5:1978", "192.168.1.5:1978", true},
        {"http://127.0.0.1:1979", "127.0.0.1:1978", true},
        {"http://localhost:1979", "localhost:1978", true},
        {"http://LOCALHOST:1979", "[::1]:1978", true},
        {"http://[::1]:1978", "[::1]:1978", true},
        {"http://desk.local:1978", "desk.local:1978", true},
        {"http://Desk.LOCAL.:1978", "desk.local.:1978", true},
        {"http://desk:1978", "desk:1978", true},
        // Other programs' pages on this computer.
        {"http://127.0.0.1:8000", "127.0.0.1:1978", false},
        {"http://localhost:8000", "localhost:1978", false},
        {"http://localhost", "localhost:1978", false},
        {"http://[::1]:80", "[::1]:1978", false},
        {"http://127.0.0.1:1980", "127.0.0.1:1978", false},
        {"http://192.168.1.5:1979", "192.168.1.5:1978", false}, // the page is on loopback only
        {"https://127.0.0.1:1979", "127.0.0.1:1978", false},
        {"http://127.0.0.2:1979", "127.0.0.1:1978", false},
        // The endpoint's origin under another name, or with the Host on another port.
        {"http://localhost:1978", "127.0.0.1:1978", false},
        {"http://192.168.1.5:1978", "192.168.1.6:1978", false},
        {"http://127.0.0.1:1978", "127.0.0.1:1977", false},
        {"http://127.0.0.1:1978", "127.0.0.1", false},
        {"https://127.0.0.1:1978", "127.0.0.1:1978", false},
        {"file://127.0.0.1:1978", "127.0.0.1:1978", false},
        // Not an origin at all.
        {"null", "127.0.0.1:1978", false},
        {"http://127.0.0.1:1978/", "127.0.0.1:1978", false},
        {"http://user@127.0.0.1:1978", "127.0.0.1:1978", false},
        {"http://127.0.0.1:0", "127.0.0.1:1978", false},
        {"http://127.0.0.1:99999", "127.0.0.1:1978", false},
        {"http://127.0.0.1:19x8", "127.0.0.1:1978", false},
        {"http://:1978", ":1978", false},
        {"http://[::1:1978", "[::1]:1978", false},
    });
}

// A page from a name its owner points at this computer (DNS rebinding) sends matching Origin
// and Host; only address literals and this computer's own names may open the socket from a
// browser. A ".local" name is answered by whichever LAN host claims it.
TEST(AdmissionTest, BrowsersMustReachUsByAnAddressOrOurOwnName) {
    expect_origins({
        {"http://evil.example:1978", "evil.example:1978", false},
        {"http://evil.local:1978", "evil.local:1978", false},
        {"http://evil.local:8000", "127.0.0.1:1978", false},
        {"http://localhost.evil.example:1978", "localhost.evil.example:1978", false},
        {"http://local:1978", "local:1978", false},
        {"http://evil.localhost:1978", "evil.localhost:1978", false},
        {"http://127.0.0.1.nip.example:1978", "127.0.0.1.nip.example:1978", false},
        {"http://desk.local.evil.example:1978", "desk.local.evil.example:1978", false},
        {"http://.local:1978", ".local:1978", false},
        {"http://desk.lan:1978", "desk.lan:1978", false},
        {"http://127.0.0.1:1979", "evil.example:1978", false}, // the page's origin, a foreign Host
        {"http://localhost:1978", "localhost:1978", true},
        {"http://[fe80::1]:1978", "[fe80::1]:1978", true},
        // Without an Origin (the phone app) the Host is not looked at.
        {"", "evil.example:1978", true},
    });
}

} // namespace
} // namespace corvane
