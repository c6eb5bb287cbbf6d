/*
 * Checks how a packet's source address is matched to the interface whose link it came from, with
 * null for a source that is on none of them. Interfaces are made up from addresses and prefix
 * lengths, so the machine's own network plays no part.
 */
#include "discovery/links.hpp"

#include <gtest/gtest.h>

namespace corvane::mdns {
namespace {

using boost::asio::ip::make_address;

NetInterface iface(std::string name, unsigned index, std::vector<std::pair<const char*, unsigned>> addresses) {
    NetInterface out{std::move(name), index, {}};
    for (auto [address, prefix] : addresses) out.addresses.push_back({make_address(address), prefix});
    return out;
}

TEST(MdnsLinksTest, OnlySourcesOnOurLinksAreHeard) {
    const std::vector<NetInterface> two = {iface("eth0", 2, {{"192.168.1.10", 24}, {"2001:db8:1::10", 64}}),
                                           iface("wlan0", 3, {{"10.77.0.1", 16}})};
    struct Case {
        const char* source;
        unsigned scope;
        const char* link; // nullptr: off-link, not answered
    };
    // An IPv4-mapped IPv6 source is matched as the IPv4 address inside it. fe80:: addresses look
    // alike on every link, so the scope decides, compared with the interface index 2 or 3.
    for (auto [source, scope, link] : std::initializer_list<Case>{
             {"192.168.1.77", 0, "eth0"},
             {"::ffff:192.168.1.77", 0, "eth0"},
             {"10.77.200.3", 0, "wlan0"},
             {"2001:db8:1::99", 0, "eth0"},
             {"fe80::1234", 3, "wlan0"},
             {"fe80::1234", 2, "eth0"},
             {"192.168.2.77", 0, nullptr}, // a routed host
             {"10.78.0.1", 0, nullptr},
             {"2001:db8:2::99", 0, nullptr},
             {"8.8.8.8", 0, nullptr},
             {"fe80::1234", 9, nullptr},   // a link we do not serve
             {"169.254.3.4", 0, nullptr},  // link-local, but which link of two?
         }) {
        auto found = link_of(two, make_address(source), scope);
        EXPECT_EQ(found ? found->name : "off-link", link ? link : "off-link") << source << "%" << scope;
    }
}

TEST(MdnsLinksTest, IPv4LinkLocalIsOnTheOnlyLink) {
    const std::vector<NetInterface> one = {iface("eth0", 2, {{"192.168.1.10", 24}})};
    ASSERT_NE(link_of(one, make_address("169.254.3.4"), 0), nullptr);
    EXPECT_EQ(link_of(one, make_address("192.168.7.1"), 0), nullptr) << "one link is no reason to answer everyone";
}

} // namespace
} // namespace corvane::mdns
