#include "pairing/page_probe.hpp"
#include "pairing/pairing_page.hpp"

#include "pairing/banner.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <regex>
#include <set>
#include <vector>

namespace corvane {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// The starting state of most tests. Its name needs escaping both in HTML and in the link, and its
// port is the WebSocket one, so the page itself belongs on 1979.
const PairingSnapshot tom{"Tom's PC & Co", 1978, "0427", 0, false};

// Counts overlapping matches too, since the search goes on one character after the last hit: "aa"
// occurs twice in "aaa". Tests ask for exactly 1 where a part must be there and not be repeated.
std::size_t count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(PairingPageTest, NameIsEscapedInTitleAndHeading) {
    struct Case {
        std::string name;
        std::string escaped;
    };
    const Case cases[] = {
        {"Tom's PC & Co", "Tom&#39;s PC &amp; Co"},
        {"<script>\"x\"</script>", "&lt;script&gt;&quot;x&quot;&lt;/script&gt;"},
        {"&lt;", "&amp;lt;"}, // the ampersand goes first, so entities already there stay visible
    };
    for (const auto& c : cases) {
        auto page = render_page({c.name, 1978, "0427", 0, false}, "192.168.1.20");
        EXPECT_EQ(count(page, "<title>Pair with " + c.escaped + "</title>"), 1u) << c.name;
        EXPECT_EQ(count(page, "<h1>" + c.escaped + "</h1>"), 1u) << c.name;
        // The raw name may occur nowhere in the page, not just outside the title and heading. This
        // holds for the third case as well, because its ampersand is followed by "amp;" once
        // escaped.
        EXPECT_EQ(page.find(c.name), std::string::npos) << c.name << " appears unescaped";
    }
}

TEST(PairingPageTest, CountLineFollowsTheTrustedPhones) {
    // Zero has its own sentence and one takes the singular; from two on the number goes in front
    // of the plural.
    const std::pair<std::size_t, std::string> cases[] = {
        {0, "No phone paired yet"},
        {1, "1 phone paired \u00b7 scan to add another"},
        {2, "2 phones paired \u00b7 scan to add another"},
        {12, "12 phones paired \u00b7 scan to add another"},
    };
    for (const auto& [trusted, line] : cases) {
        auto page = render_page({"PC", 1978, "0427", trusted, false}, "10.0.0.2");
        EXPECT_EQ(count(page, "<p class=\"sub\">" + line + "</p>"), 1u) << trusted;
    }
}

TEST(PairingPageTest, CardShowsItsPartsInOrder) {
    auto page = render_page(tom, "192.168.1.20");
    const std::string parts[] = {
        "<!doctype html>",
        "<html lang=\"en\">",
        "<meta charset=\"utf-8\">",
        "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">",
        "<!-- The PIN rotates on every pairing, so the page reloads to stay truthful. -->",
        "<meta http-equiv=\"refresh\" content=\"20\">",
        "<div class=\"card\">",
        "<div class=\"kicker\">Corvane \u00b7 pair a phone</div>",
        "<p class=\"sub\">No phone paired yet</p>",
        "<div class=\"qr\"><svg ",
        "</svg></div>",
        "<div class=\"pin\">0427</div>",
        "<div class=\"addr\">192.168.1.20:1978</div>", // the WebSocket port, not the page's
        "<li>Open Corvane on the phone. The phone must be on the same network (the same Wi-Fi) as this computer.</li>",
        "<li>Tap <b>Scan QR</b> and point it here \u2014 or pick this computer from the list and type the PIN.</li>",
        "<li>That is the last time: the phone reconnects on its own after this.</li>",
        "<div class=\"foot\">This page is only reachable from this computer.</div>",
    };
    std::size_t at = 0;
    for (const auto& part : parts) {
        auto found = page.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << " missing or out of order";
        at = found + part.size();
    }
    EXPECT_EQ(page.find("<?xml"), std::string::npos);
    EXPECT_EQ(count(page, "<br"), 0u) << "the browser wraps the lines";
}

// After wrong PINs used up the last one, the page says why the PIN changed, above the new PIN;
// a pairing's new PIN needs no word.
TEST(PairingPageTest, SaysWhenWrongPinsReplacedThePin) {
    const std::string notice =
        "<p class=\"notice\" role=\"status\">Wrong PINs were entered, so the PIN changed. Use this one.</p>";
    // A copy, so that tom itself can serve below as the state without a lockout.
    auto locked = tom;
    locked.pin_replaced_after_lockout = true;
    auto page = render_page(locked, "192.168.1.20");
    EXPECT_EQ(count(page, notice), 1u);
    EXPECT_LT(page.find(notice), page.find("<div class=\"pin\">0427</div>"));
    EXPECT_EQ(count(render_page(tom, "192.168.1.20"), "class=\"notice\""), 0u);
}

// Another start asks the page who serves: its generator tag names this program and its version.
TEST(PairingPageTest, NamesThisProgramAndItsVersionForAnotherStart) {
    EXPECT_EQ(page_generator_version(render_page(tom, "192.168.1.20")), std::optional<std::string>("0.1.0"));
    for (std::string other : {"", "<html><title>Router</title></html>", "<meta name=\"generator\" content=\"nginx\">",
                              "<meta name=\"generator\" content=\"corvane-server 0.1.0", // cut off
                              "<meta name=\"generator\" content=\"corvane-server \">"})
        EXPECT_EQ(page_generator_version(other), std::nullopt) << other;
}

// Without an address a phone could reach, the page says so where the code and the address would
// be, and shows the code as soon as there is one (it looks again every second).
TEST(PairingPageTest, WithoutANetworkSaysSoInPlaceOfTheCodeAndAddress) {
    auto page = render_page(tom, "");
    EXPECT_EQ(count(page, "<p class=\"notice\" role=\"status\">This computer is not connected to a network. The "
                          "code shows here as soon as it is connected.</p>"),
              1u);
    EXPECT_EQ(count(page, "<svg"), 0u);
    EXPECT_EQ(count(page, "class=\"addr\""), 0u);
    EXPECT_EQ(count(page, "127.0.0.1:1978"), 0u);
    EXPECT_EQ(count(page, "<div class=\"pin\">0427</div>"), 1u) << "the PIN is still there for typing";
    EXPECT_EQ(count(render_page(tom, "192.168.1.20"), "<svg"), 1u);
}

// When phones cannot reach this computer the page says why in one line, as the notice does; the
// line is the firewall's verdict, text of this program, escaped all the same.
TEST(PairingPageTest, SaysInOneLineWhyPhonesCannotReachThisComputer) {
    auto blocked = tom;
    blocked.unreachable_reason = "Phones cannot reach this computer: a rule blocks <Corvane> & \"it\".";
    auto page = render_page(blocked, "192.168.1.20");
    EXPECT_EQ(count(page, "<p class=\"notice\" role=\"alert\">Phones cannot reach this computer: a rule blocks "
                          "&lt;Corvane&gt; &amp; &quot;it&quot;.</p>"),
              1u);
    EXPECT_EQ(count(render_page(tom, "192.168.1.20"), "role=\"alert\""), 0u);
}

// Paused PIN pairing: the page says so and offers the resume form, which only a request naming
// the page's own key answers.
TEST(PairingPageTest, PausedPinPairingOffersTheResumeFormWithThePagesKey) {
    auto paused = tom;
    paused.pin_pairing_paused = true;
    paused.wrong_pins = 30;
    paused.resume_key = "00112233445566778899aabbccddeeff";
    auto page = render_page(paused, "192.168.1.20");
    EXPECT_EQ(count(page, "<form class=\"resume\" method=\"post\" action=\"/resume?key=00112233445566778899aabbccddeeff\">"), 1u);
    EXPECT_EQ(count(page, "30 wrong PINs were entered, so PIN pairing is paused"), 1u);
    EXPECT_EQ(count(page, "<button type=\"submit\">Resume PIN pairing</button>"), 1u);
    EXPECT_EQ(count(render_page(tom, "192.168.1.20"), "<form"), 0u);

    const std::string key = paused.resume_key;
    EXPECT_TRUE(is_resume_request("POST /resume?key=" + key + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", key));
    for (std::string head : std::vector<std::string>{"GET /resume?key=" + key + " HTTP/1.1\r\n\r\n", "POST /resume?key=" + key + "0 HTTP/1.1\r\n\r\n",
                             "POST /resume?key=00 HTTP/1.1\r\n\r\n", "POST /resume HTTP/1.1\r\n\r\n",
                             "POST /x?key=" + key + " HTTP/1.1\r\n\r\n"})
        EXPECT_FALSE(is_resume_request(head, key)) << head;
    EXPECT_FALSE(is_resume_request("POST /resume?key= HTTP/1.1\r\n\r\n", "")) << "no key, no resume";
    EXPECT_NE(see_page_response().find("303 See Other\r\nLocation: /\r\n"), std::string::npos);
}

// Turns an sRGB channel of 0 to 255 into linear light from 0 to 1, with the straight segment near
// black and the power curve above it. Contrast has to be computed on linear values.
double linear(double channel) {
    channel /= 255;
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}
// The weights add up to 1, so white gives 1 and black 0. With the 0.05 added to both sides further
// down, white on black has the ratio 1.05 / 0.05 = 21, the highest possible.
double luminance(const std::array<double, 3>& rgb) {
    return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}
// "#RRGGBB" or "rgba(r,g,b,a)", the latter laid over `under`.
std::array<double, 3> parse_colour(const std::string& text, const std::array<double, 3>& under) {
    std::smatch m;
    if (std::regex_match(text, m, std::regex(R"(#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2}))")))
        return {double(std::stoi(m[1], nullptr, 16)), double(std::stoi(m[2], nullptr, 16)),
                double(std::stoi(m[3], nullptr, 16))};
    if (std::regex_match(text, m, std::regex(R"(rgba\((\d+),(\d+),(\d+),([.\d]+)\))"))) {
        double a = std::stod(m[4]);
        std::array<double, 3> out;
        // Mixes each channel with the one beneath by the alpha value and rounds as a screen would:
        // 255 at alpha 0.5 over 0 gives 127.5, so 128.
        for (int i = 0; i < 3; ++i) out[i] = std::round(a * std::stod(m[i + 1]) + (1 - a) * under[i]);
        return out;
    }
    // A notation not handled here fails the test instead of being skipped. The returned ground
    // colour then gives the ratio 1, which fails the contrast check as well.
    ADD_FAILURE() << "unknown colour " << text;
    return under;
}

// Every text colour of the style sheet against the page's background: 4.5:1 at least, which
// small text needs.
TEST(PairingPageTest, TextColoursStandOutFromTheBackground) {
    auto page = render_page(tom, "192.168.1.20");
    auto css = page.substr(page.find("<style>"), page.find("</style>") - page.find("<style>"));
    std::smatch background;
    // The body rule must state its background as six hex digits; the ground colour below has
    // nothing under it that a transparent one could be laid over.
    ASSERT_TRUE(std::regex_search(css, background, std::regex(R"(body \{[^}]*background:(#[0-9A-Fa-f]{6}))")));
    auto ground = parse_colour(background[1], {});
    std::set<std::string> checked;
    // The first pattern takes a selector and its declarations. The second wants the start, white
    // space or a semicolon before "color", so background-color is not mistaken for a text colour,
    // and it needs the closing semicolon.
    const std::regex rule(R"(([^{}]+)\{([^}]*)\})"), colour(R"((?:^|[\s;])color:\s*([^;]+);)");
    for (auto it = std::sregex_iterator(css.begin(), css.end(), rule); it != std::sregex_iterator(); ++it) {
        // The selector still carries the line breaks and indent around it, which would spoil the
        // comparison of names at the end.
        auto selector = std::regex_replace((*it)[1].str(), std::regex(R"(^\s+|\s+$)"), "");
        std::string declarations = (*it)[2];
        std::smatch c;
        if (!std::regex_search(declarations, c, colour)) continue;
        auto text = parse_colour(c[1], ground);
        // The lighter colour goes on top of the fraction, whichever of the two it is, so the ratio
        // is at least 1.
        double lighter = std::max(luminance(text), luminance(ground)), darker = std::min(luminance(text), luminance(ground));
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 4.5) << selector << " " << c[1];
        checked.insert(selector);
    }
    // The exact set guards the loop itself: if the patterns stopped matching, no ratio would be
    // checked and the test would pass. A new rule with a text colour has to be added here.
    EXPECT_EQ(checked, (std::set<std::string>{"body", ".kicker", ".sub", ".addr", "ol", ".foot", ".notice"}));
}

TEST(PairingPageTest, NameTooLongForACodeGetsTheFallback) {
    // The name alone exceeds the capacity of a QR code. The page must still come out with the PIN,
    // which can be typed by hand.
    auto page = render_page({std::string(3000, 'n'), 1978, "0427", 0, false}, "192.168.1.20");
    EXPECT_EQ(count(page, "<div class=\"qr\"><p>could not build the code</p></div>"), 1u);
    EXPECT_EQ(page.find("<svg"), std::string::npos);
    EXPECT_EQ(count(page, "<div class=\"pin\">0427</div>"), 1u);
}

TEST(PairingPageTest, ResponseHeadersAreExactAndCountBytes) {
    EXPECT_EQ(http_response("<p>hi</p>"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
              "Content-Length: 9\r\nConnection: close\r\n\r\n<p>hi</p>");

    // é takes two bytes and the two Chinese characters three each, so a length counted in
    // characters would come out too small and the browser would cut the page off.
    auto body = render_page({"Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC", 1978, "0427", 1, false}, "10.0.0.2");
    auto response = http_response(body);
    // 16 is the length of "Content-Length: ", so this is where the digits begin.
    auto length_at = response.find("Content-Length: ") + 16;
    auto length = std::stoul(response.substr(length_at, response.find('\r', length_at) - length_at));
    // The body starts 4 bytes after the start of the empty line's \r\n\r\n.
    EXPECT_EQ(length, response.size() - (response.find("\r\n\r\n") + 4));
    EXPECT_EQ(length, body.size());
}

TEST(PairingPageTest, ForbiddenResponseIsCompleteAndCarriesNoPage) {
    auto response = forbidden_response();
    // Searching backwards from position 0 can match only there, so this tests how the response
    // starts.
    ASSERT_EQ(response.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
    EXPECT_NE(response.find("\r\nConnection: close\r\n"), std::string::npos);
    auto body = response.substr(response.find("\r\n\r\n") + 4);
    EXPECT_NE(response.find(fmt::format("\r\nContent-Length: {}\r\n", body.size())), std::string::npos);
}

TEST(PairingPageTest, OnlyLoopbackHostNamesSeeThePage) {
    struct Case {
        std::string request;
        bool allowed;
    };
    const std::string long_path(1100, 'a');
    // The header name and the host are compared without regard to case, blanks around the value
    // are ignored, and a port may be left out but must be the page's if given. With two Host
    // headers one foreign name is enough to refuse. The substr in the last case keeps at most
    // page_request_limit characters of the request.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1979\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: localhost:1979\r\nUser-Agent: x\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nUser-Agent: x\r\nhost:127.0.0.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHOST: \tLocalHost \r\n\r\n", true},
        {"GET / HTTP/1.1\nHost: localhost:1979\n\n", true},
        {"GET / HTTP/1.0\r\nAccept: */*\r\n\r\n", true},              // no Host at all
        {"GET / HTTP/1.1\r\nX-Forwarded-Host: evil.example\r\n\r\n", true}, // not the Host header
        {"", true},                                                 // nothing before the end of stream
        {"\x16\x03\x01\x02\x00\x01\x00", true},                      // not HTTP (a TLS hello)
        {"hello there\r\nwho: are you\r\n", true},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1979\r\nCookie: ", true}, // cut off after a loopback Host
        {"GET / HTTP/1.1\r\nHost: evil.example:1979\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1978\r\n\r\n", false}, // another port
        {"GET / HTTP/1.1\r\nHost: localhost:80\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1.nip.example:1979\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: localhost.evil.example:1979\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: [::1]:1979\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: \r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1979\r\nHost: evil.example\r\n\r\n", false},
        {"GET / HTTP/1.1\nHost: evil.example\n\n", false},
        {"GET / HTTP/1.1\r\nHost: evil.example:1979\r\n", false},       // headers not finished
        {"GET / HTTP/1.1\r\nUser-Agent: x\r\n", true},                   // all that came: no Host
        {"GET / HTTP/1.1\r\nUser-Agent: x\r\nHo", false},
        {("GET /" + long_path + " HTTP/1.1\r\nHost: evil.example\r\n\r\n").substr(0, page_request_limit), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host_allows_page(c.request, 1979), c.allowed) << testing::PrintToString(c.request);
}

// The page server and its clients on one io_context, driven until a client is done.
class PageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // serve_page is given the WebSocket port and listens on the next one, so the free port has
        // to be one higher: with 40001 free, ws_port is 40000.
        ws_port = static_cast<std::uint16_t>(free_port() - 1);
        asio::co_spawn(io, serve_page(io.get_executor(), ws_port, [this] { return state; }),
                       [this](std::exception_ptr, Result<void> result) { served = std::move(result); });
        // Runs what is ready without waiting. Without it the first client could connect before
        // anything listens and be turned away.
        io.poll(); // the server binds and starts accepting
    }

    // Binding port 0 lets the system choose. The probe closes on return, which releases the number
    // for the server.
    static std::uint16_t free_port() {
        asio::io_context scratch;
        tcp::acceptor probe(scratch, {asio::ip::address_v4::loopback(), 0});
        return probe.local_endpoint().port();
    }

    std::uint16_t port() const { return page_port(ws_port); }

    // Sends the request (nothing when empty, then ends the sending side) and reads to the end.
    std::string exchange(const std::string& request) {
        std::optional<std::string> response;
        // Client and server take turns on the one io_context, so neither may block the thread; a
        // client using blocking reads would wait for a server that never gets to run.
        asio::co_spawn(io, fetch(port(), request), [&](std::exception_ptr e, std::string text) {
            response = e ? std::string("client failed") : std::move(text);
        });
        run_until([&] { return response.has_value(); });
        // Tells a timeout apart from a client that threw, which the handler reports as "client
        // failed".
        return response.value_or("no answer");
    }

    // The arguments are taken by value because the coroutine suspends and goes on after the
    // caller's expression has ended; references could dangle by then.
    static asio::awaitable<std::string> fetch(std::uint16_t port, std::string request) {
        tcp::socket socket(co_await asio::this_coro::executor);
        co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, asio::use_awaitable);
        // Closing the sending side gives the server an end of stream, so it can answer at once
        // instead of waiting for its time limit.
        if (request.empty())
            socket.shutdown(tcp::socket::shutdown_send);
        else
            co_await asio::async_write(socket, asio::buffer(request), asio::use_awaitable);
        std::string response;
        // Reads until the server closes the connection. The end of stream arrives as an error,
        // which as_tuple hands back as a value; as an exception it would throw the collected text
        // away.
        co_await asio::async_read(socket, asio::dynamic_buffer(response), asio::as_tuple(asio::use_awaitable));
        co_return response;
    }

    // Runs one handler at a time and checks done() after each. run_one_until returns 0 at the
    // deadline or when no work is left, and that ends the loop too, so callers still have to look
    // at their result.
    template <class Done>
    void run_until(Done done) {
        // A bound for a broken server only; a working one answers at once.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && io.run_one_until(deadline)) {
        }
    }

    // Built from the state as it is at the time of the call, so a test that changes state has to
    // call this after the change.
    std::string page_response() const { return http_response(render_page(state, lan_ip())); }

    asio::io_context io;
    std::uint16_t ws_port = 0;
    // Read by the server's callback from the same thread, so a test may change it between
    // exchanges without a lock.
    PairingSnapshot state = tom;
    // Stays empty while the server runs; it is filled when serve_page ends.
    std::optional<Result<void>> served;
};

TEST_F(PageServerTest, EveryRequestFromThisComputerGetsTheSamePage) {
    const std::string requests[] = {
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
        "POST /some/other/path?x=1 HTTP/1.1\r\nHost: localhost:{port}\r\nContent-Length: 2\r\n\r\nhi",
        "GARBAGE \x01\x02\r\n\r\n",
        "", // the client ends its side without a word
    };
    for (auto request : requests) {
        // The port is known only at run time. 6 is the length of the placeholder, and the loop
        // works on a copy because the array is const.
        if (auto at = request.find("{port}"); at != std::string::npos) request.replace(at, 6, std::to_string(port()));
        EXPECT_EQ(exchange(request), page_response()) << testing::PrintToString(request);
    }
    EXPECT_FALSE(served.has_value()) << "the server keeps running";
}

TEST_F(PageServerTest, ForeignHostIsRefusedWithoutThePin) {
    auto response = exchange(fmt::format("GET / HTTP/1.1\r\nHost: rebound.example:{}\r\n\r\n", port()));
    EXPECT_EQ(response, forbidden_response());
    // Follows from the line above as long as the refusal is fixed text, but states the point
    // outright: the PIN must not reach a foreign name.
    EXPECT_EQ(response.find("0427"), std::string::npos);
}

TEST_F(PageServerTest, EachRequestShowsTheCurrentState) {
    auto request = fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port());
    EXPECT_NE(exchange(request).find("<div class=\"pin\">0427</div>"), std::string::npos);
    // No restart and no signal to the server: the second answer differs only because the snapshot
    // is fetched anew for a request.
    state.pin = "8156";
    state.trusted = 1;
    auto later = exchange(request);
    EXPECT_NE(later.find("<div class=\"pin\">8156</div>"), std::string::npos);
    EXPECT_NE(later.find("1 phone paired"), std::string::npos);
}

TEST_F(PageServerTest, SilentClientDoesNotHoldUpOthers) {
    tcp::socket silent(io);
    // The system completes this connection from the listening queue, so the blocking call returns
    // although the server has not run yet. The socket then stays open and sends nothing while the
    // other client is served.
    silent.connect({asio::ip::address_v4::loopback(), port()});
    EXPECT_EQ(exchange("GET / HTTP/1.1\r\n\r\n"), page_response());
}

TEST_F(PageServerTest, TakenPortEndsTheServerWithTheBindContext) {
    asio::io_context other;
    // Hold the port of a second server without address reuse, as another program would.
    tcp::acceptor holder(other, {asio::ip::address_v4::loopback(), 0}, false);
    auto taken = holder.local_endpoint().port();
    std::optional<Result<void>> result;
    // One below the taken port, so that the page port of this second server is the one the holder
    // occupies.
    asio::co_spawn(io, serve_page(io.get_executor(), static_cast<std::uint16_t>(taken - 1), [this] { return state; }),
                   [&](std::exception_ptr, Result<void> r) { result = std::move(r); });
    run_until([&] { return result.has_value(); });
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_error());
    EXPECT_EQ(result->error().message(), fmt::format("binding the pairing page on 127.0.0.1:{}", taken));
    // One cause beneath the context: the error that binding the port gave.
    EXPECT_EQ(result->error().cause_count(), 1u);
}

TEST(PairingPageTest, HeadIsWholeAtTheEmptyLineOrAfterALineThatIsNotHttp) {
    struct Case {
        std::string received;
        bool complete;
    };
    // An empty line ends the head, with or without carriage returns. A first line without an HTTP
    // version ends it as well, while a proper request line alone does not. In the last case a lone
    // \r has arrived, and its \n is still to come.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", true},
        {"GET / HTTP/1.1\nHost: localhost\n\n", true},
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET /\r\n", true},                     // no version: nothing follows the line
        {"\x16\x03\x01\x02" "garbage\n", true},
        {"", false},
        {"GET / HT", false},
        {"GET / HTTP/1.1\r\n", false},          // the headers may follow
        {"GET / HTTP/1.1\r\nHost: localhost\r\n", false},
        {"GET / HTTP/1.1\r\nHost: localhost\r\n\r", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request_head_complete(c.received), c.complete) << testing::PrintToString(c.received);
}

// What a client sends before it stops or the time runs out is judged as it stands, but an
// unfinished line that may be a Host header is not given the benefit of the doubt.
TEST(PairingPageTest, UnfinishedLastLineMayBeAHost) {
    for (std::string cut : {"h", "Ho", "HOST", "host:", "Host: localhost", "Host: 127.0.0.1:1979"})
        EXPECT_FALSE(host_allows_page("GET / HTTP/1.1\r\nAccept: */*\r\n" + cut, 1979)) << cut;
    // None of these can grow into a Host header: "Hostile" shares the first four letters but goes
    // on with a letter where the colon would have to be.
    for (std::string cut : {"Accept: text/html", "X", "Hostile: yes"})
        EXPECT_TRUE(host_allows_page("GET / HTTP/1.1\r\nAccept: */*\r\n" + cut, 1979)) << cut;
}

// Sends the parts a moment apart, so that each arrives in a read of its own, and reads to the end.
asio::awaitable<std::string> fetch_in_parts(std::uint16_t port, std::vector<std::string> parts) {
    auto executor = co_await asio::this_coro::executor;
    tcp::socket socket(executor);
    co_await socket.async_connect({asio::ip::address_v4::loopback(), port}, asio::use_awaitable);
    // The pause comes before the first part too. With an empty list nothing is sent and the
    // sending side stays open, unlike in fetch, so the server sees neither data nor an end of
    // stream.
    for (const auto& part : parts) {
        asio::steady_timer pause(executor, std::chrono::milliseconds(50));
        co_await pause.async_wait(asio::use_awaitable);
        co_await asio::async_write(socket, asio::buffer(part), asio::use_awaitable);
    }
    std::string response;
    co_await asio::async_read(socket, asio::dynamic_buffer(response), asio::as_tuple(asio::use_awaitable));
    co_return response;
}

TEST_F(PageServerTest, HeadInPiecesIsReadToItsEnd) {
    auto host = fmt::format("Host: 127.0.0.1:{}\r\n", port());
    struct Case {
        std::vector<std::string> parts;
        bool page;
    };
    // The fourth case splits the header's name between two reads, so judging the first piece alone
    // would miss the Host. The last one names a loopback Host, but behind more than
    // page_request_limit bytes, and is refused.
    const Case cases[] = {
        {{"GET / HTTP/1.1\r\n", host, "\r\n"}, true},
        {{"GET / HT", "TP/1.0\r\nAccept: */*\r\n", "\r\n"}, true},
        {{"GET / HTTP/1.1\r\nUser-Agent: x\r\n", "Host: rebound.example\r\n\r\n"}, false},
        {{"GET / HTTP/1.1\r\nHo", "st: rebound.example\r\n\r\n"}, false},
        {{"GET / HTTP/1.1\r\nCookie: " + std::string(page_request_limit, 'c'), "\r\n" + host + "\r\n"}, false},
    };
    for (const auto& c : cases) {
        std::optional<std::string> response;
        // The parts are copied into the coroutine, while response is captured by reference and
        // filled in during run_until below.
        asio::co_spawn(io, fetch_in_parts(port(), c.parts), [&](std::exception_ptr e, std::string text) {
            response = e ? std::string("client failed") : std::move(text);
        });
        run_until([&] { return response.has_value(); });
        EXPECT_EQ(response, c.page ? page_response() : forbidden_response()) << testing::PrintToString(c.parts);
    }
}

// A client that falls silent with its connection open must still get an answer, judged on what it
// sent. The limit is shortened to 300 milliseconds here so that three such waits stay brief.
TEST_F(PageServerTest, ClientThatStopsSendingIsAnsweredAtTheTimeLimit) {
    // A second page server with a short limit, beside the fixture's.
    std::uint16_t quick_ws_port = static_cast<std::uint16_t>(free_port() - 1);
    asio::co_spawn(io, serve_page(io.get_executor(), quick_ws_port, [this] { return state; }, std::chrono::milliseconds(300)),
                   asio::detached);
    // Lets the second server bind before the first client connects, as SetUp does for the
    // fixture's own.
    io.poll();
    // Nothing at all and a request line without headers both get the page, as neither names a
    // host. The complete foreign Host line is refused even though the empty line never came.
    for (std::string request : {"", "GET / HTTP/1.1\r\n", "GET / HTTP/1.1\r\nHost: rebound.example\r\n"}) {
        std::optional<std::string> response;
        // Taken before the client connects, so the measured time covers the server's whole wait.
        // An answer in less than 300 milliseconds would mean that it did not wait for the rest of
        // the request.
        auto started = std::chrono::steady_clock::now();
        std::vector<std::string> parts;
        if (!request.empty()) parts.push_back(request);
        asio::co_spawn(io, fetch_in_parts(page_port(quick_ws_port), parts), [&](std::exception_ptr e, std::string text) {
            response = e ? std::string("client failed") : std::move(text);
        });
        run_until([&] { return response.has_value(); });
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
        EXPECT_EQ(response, request.find("rebound") == std::string::npos ? page_response() : forbidden_response())
            << testing::PrintToString(request);
    }
}

} // namespace
} // namespace corvane
