#include "pairing/banner.hpp"

#include "pairing/qr.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(PairingUrlTest, NameIsPercentEncodedByteByByte) {
    struct Case {
        std::string name;
        std::string encoded;
    };
    // Letters, digits and - . _ ~ stay as they are; other bytes become % and two upper-case hex
    // digits, so the two bytes of é give %C3%A9. The name with a zero byte is built with an
    // explicit length of 5, since a plain literal would end at that byte.
    const Case cases[] = {
        {"Tom's PC & Co", "Tom%27s%20PC%20%26%20Co"},
        {"\xC3\xA9", "%C3%A9"}, // é
        {"AZaz09-._~", "AZaz09-._~"},
        {"a/b?c=d#e+f%g", "a%2Fb%3Fc%3Dd%23e%2Bf%25g"},
        {std::string("x\0\x01\x7F\xFF", 5), "x%00%01%7F%FF"},
        {"\xF0\x9F\x92\xBB", "%F0%9F%92%BB"}, // one emoji, four bytes
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pairing_url("192.168.1.20", 1978, c.name, "0427"),
                  "ostrel://pair?v=1&host=192.168.1.20&port=1978&name=" + c.encoded + "&pin=0427")
            << c.encoded;
}

TEST(PairingUrlTest, HostPortAndPinGoInUnchanged) {
    EXPECT_EQ(pairing_url("10.0.0.7", 65535, "PC", "0000"), "ostrel://pair?v=1&host=10.0.0.7&port=65535&name=PC&pin=0000");
}

TEST(LanIpTest, GivesADottedIpv4AddressOrNothing) {
    auto ip = lan_ip();
    if (ip.empty()) GTEST_SKIP() << "this machine has no address a phone could reach";
    boost::system::error_code ec;
    auto parsed = boost::asio::ip::make_address_v4(ip, ec);
    ASSERT_FALSE(ec) << ip;
    EXPECT_EQ(parsed.to_string(), ip);
    EXPECT_FALSE(parsed.is_unspecified());
    EXPECT_FALSE(parsed.is_loopback());
}

// Without a route to the internet (a LAN of its own, a phone's hotspot) a phone still reaches a
// private address, then a link-local one; loopback, which reaches no phone, never.
TEST(LanIpTest, FallsBackToAnAddressAPhoneCanReach) {
    using A = Ipv4Bytes;
    const A lo{127, 0, 0, 1}, lan{192, 168, 77, 2}, ten{10, 1, 2, 3}, corp{172, 20, 0, 5}, link{169, 254, 9, 9},
        public_ip{203, 0, 113, 7}, not_private{172, 32, 0, 1};
    struct Case {
        std::optional<A> routed;
        std::vector<A> up;
        std::string expected;
    };
    const Case cases[] = {
        {A{192, 168, 1, 20}, {lo, lan}, "192.168.1.20"}, // the route's address wins
        {public_ip, {lo, lan}, "203.0.113.7"},
        {std::nullopt, {lo, lan}, "192.168.77.2"},
        {lo, {lo, lan}, "192.168.77.2"}, // a route through loopback reaches no phone
        {A{0, 0, 0, 0}, {lo, link, ten}, "10.1.2.3"},
        {std::nullopt, {lo, public_ip, link, corp}, "172.20.0.5"}, // private before link-local
        {std::nullopt, {lo, not_private, link}, "169.254.9.9"},
        {std::nullopt, {lo, not_private}, ""},
        {std::nullopt, {}, ""},
        {lo, {lo}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_lan_ip(c.routed, c.up), c.expected) << c.expected;
}

// The QR lines as the banner shows them: each indented by two spaces.
std::string indented_qr(const std::string& url) {
    // Puts two spaces before the first line and after each newline, then ends the last line:
    // "ab\ncd" becomes "  ab\n  cd\n".
    auto text = qr::terminal_qr(url);
    EXPECT_TRUE(text) << url;
    std::string out = "  ";
    for (char c : *text) out += c == '\n' ? std::string("\n  ") : std::string(1, c);
    return out + "\n";
}

TEST(BannerTest, ExactTextInNormalAndDryRunMode) {
    struct Case {
        bool dry_run;
        std::string address_line;
    };
    const Case cases[] = {
        {false, "  Tom's PC \xE2\x80\x94 ws://192.168.1.20:1978\n"},
        {true, "  Tom's PC \xE2\x80\x94 ws://192.168.1.20:1978  [dry-run: input is counted, not injected]\n"},
    };
    for (const auto& c : cases) {
        PairingSnapshot snapshot{"Tom's PC", 1978, "0427", 0, c.dry_run};
        auto expected = "\n"
                        "  Corvane \xC2\xB7 server v0.1.0\n" +
                        c.address_line +
                        "\n"
                        "  Pairing PIN:  0427\n"
                        "  Pairing page: http://127.0.0.1:1979/\n"
                        "\n" +
                        indented_qr("ostrel://pair?v=1&host=192.168.1.20&port=1978&name=Tom%27s%20PC&pin=0427") +
                        "\n";
        EXPECT_EQ(banner_text(snapshot, "192.168.1.20"), expected) << "dry run: " << c.dry_run;
    }
}

TEST(BannerTest, WithoutANetworkSaysSoInPlaceOfTheAddressAndTheCode) {
    EXPECT_EQ(banner_text({"Desk", 1978, "0427", 0, false}, ""),
              "\n"
              "  Corvane \xC2\xB7 server v0.1.0\n"
              "  Desk \xE2\x80\x94 This computer is not connected to a network\n"
              "\n"
              "  Pairing PIN:  0427\n"
              "  Pairing page: http://127.0.0.1:1979/\n"
              "\n"
              "  The code shows here as soon as it is connected.\n"
              "\n");
}

TEST(BannerTest, NameTooLongForAQrCodeLeavesTheCodeOut) {
    // 3000 bytes are more than the largest QR code holds (2953 in byte mode), so the banner keeps
    // its text and blank lines but has no code.
    std::string name(3000, 'n');
    auto text = banner_text({name, 4000, "9999", 3, false}, "10.1.2.3");
    EXPECT_EQ(text, "\n"
                    "  Corvane \xC2\xB7 server v0.1.0\n"
                    "  " + name + " \xE2\x80\x94 ws://10.1.2.3:4000\n"
                    "\n"
                    "  Pairing PIN:  9999\n"
                    "  Pairing page: http://127.0.0.1:4001/\n"
                    "\n"
                    "\n");
}

} // namespace
} // namespace corvane
