// What the server refuses in a WebSocket upgrade request before the WebSocket layer sees it:
// pages of other origins, and keys that RFC 6455 says a server must not accept.
#pragma once

#include "server/server.hpp"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

struct UpgradeRefusal {
    boost::beast::http::status status;
    std::string body;   // what the client reads
    std::string reason; // the error the connection ends with
};

/// Whether a Sec-WebSocket-Key value is base64 of exactly 16 bytes (RFC 6455, 4.2.1).
bool websocket_key_well_formed(std::string_view key);

/// Why the request must not be upgraded, if it must not: an origin `origin_allowed` refuses
/// (403), or a Sec-WebSocket-Key that is given more than once or is not 16 bytes in base64
/// (400). A request without a key is left to the WebSocket layer, which refuses it itself.
std::optional<UpgradeRefusal> upgrade_refusal(const UpgradeRequest& request, const OwnOrigins& own);

/// The response that tells the client, closing the connection.
boost::beast::http::response<boost::beast::http::string_body> refusal_response(const UpgradeRefusal& refusal,
                                                                                unsigned http_version);

} // namespace corvane
