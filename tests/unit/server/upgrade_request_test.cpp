#include "server/upgrade_request.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace http = boost::beast::http;

TEST(UpgradeRequestTest, KeyIsSixteenBytesOfBase64) {
    struct Case {
        const char* key;
        bool well_formed;
    };
    for (auto [key, well_formed] : std::initializer_list<Case>{
             {"dGhlIHNhbXBsZSBub25jZQ==", true}, // RFC 6455's example
             {"AAAAAAAAAAAAAAAAAAAAAA==", true},
             {"+/+/+/+/+/+/+/+/+/+/+w==", true},
             {"", false},
             {"dGhlIHNhbXBsZSBub25jZQ=", false},   // 23 characters
             {"dGhlIHNhbXBsZSBub25jZQ", false},    // no padding
             {"dGhlIHNhbXBsZSBub25jZQ===", false}, // 25
             {"dGhlIHNhbXBsZSBub25jZSE=", false},  // 17 bytes
             {"dGhlIHNhbXBsZSBub25j", false},      // 15 bytes
             {"dGhlIHNhbXBsZSBub25j*Q==", false},  // not base64
             {"dGhlIHNhbXBsZSBub25jZ-==", false},  // base64url is another alphabet
             {"dGhlIHNhbXBsZ SBub25jZQ=", false},
             {"not base64 at all, sorry", false},
         }) {
        EXPECT_EQ(websocket_key_well_formed(key), well_formed) << key;
    }
}

UpgradeRequest request_with(std::initializer_list<std::pair<http::field, const char*>> headers) {
    UpgradeRequest request{http::verb::get, "/", 11};
    for (auto [name, value] : headers) request.insert(name, value);
    return request;
}

TEST(UpgradeRequestTest, RefusesKeysRfc6455ForbidsAndForeignOrigins) {
    auto own = own_origins(1978, 1979, "desk");
    const char* good = "dGhlIHNhbXBsZSBub25jZQ==";
    using F = http::field;
    struct Case {
        UpgradeRequest request;
        std::optional<http::status> refused;
    };
    int row = 0;
    for (const auto& [request, refused] : std::initializer_list<Case>{
             {request_with({{F::host, "192.168.1.5:1978"}, {F::sec_websocket_key, good}}), std::nullopt},
             {request_with({{F::host, "192.168.1.5:1978"}}), std::nullopt}, // the WebSocket layer's to refuse
             {request_with({{F::sec_websocket_key, "dGhlIHNhbXBsZSBub25j"}}), http::status::bad_request},
             {request_with({{F::sec_websocket_key, "!!!!!!!!!!!!!!!!!!!!!!=="}}), http::status::bad_request},
             {request_with({{F::sec_websocket_key, good}, {F::sec_websocket_key, good}}), http::status::bad_request},
             {request_with({{F::sec_websocket_key, good}, {F::sec_websocket_key, ""}}), http::status::bad_request},
             {request_with({{F::host, "127.0.0.1:1978"}, {F::origin, "http://127.0.0.1:8000"}, {F::sec_websocket_key, good}}),
              http::status::forbidden},
             {request_with({{F::host, "127.0.0.1:1978"}, {F::origin, "http://127.0.0.1:1979"}, {F::sec_websocket_key, good}}),
              std::nullopt},
             // A browser's request with two Origins or two Hosts is not judged by the first alone.
             {request_with({{F::host, "127.0.0.1:1978"}, {F::origin, "http://127.0.0.1:1979"},
                            {F::origin, "http://evil.example"}, {F::sec_websocket_key, good}}),
              http::status::forbidden},
             {request_with({{F::host, "127.0.0.1:1978"}, {F::host, "evil.example:1978"},
                            {F::origin, "http://127.0.0.1:1979"}, {F::sec_websocket_key, good}}),
              http::status::forbidden},
         }) {
        auto refusal = upgrade_refusal(request, own);
        EXPECT_EQ(refusal ? std::optional(refusal->status) : std::nullopt, refused) << "row " << row;
        ++row;
    }
}

TEST(UpgradeRequestTest, RefusalClosesTheConnection) {
    auto response = refusal_response({http::status::bad_request, "no\n", "why"}, 11);
    EXPECT_EQ(response.result(), http::status::bad_request);
    EXPECT_EQ(response[http::field::connection], "close");
    EXPECT_EQ(response.body(), "no\n");
    EXPECT_EQ(response[http::field::content_length], "3");
}

} // namespace
} // namespace corvane
