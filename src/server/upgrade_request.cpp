#include "server/upgrade_request.hpp"

#include <algorithm>

namespace corvane {

namespace http = boost::beast::http;

bool websocket_key_well_formed(std::string_view key) {
    // 16 bytes are 22 base64 characters and the padding "==".
    auto is_base64 = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    return key.size() == 24 && key.ends_with("==") && std::all_of(key.begin(), key.end() - 2, is_base64);
}

std::optional<UpgradeRefusal> upgrade_refusal(const UpgradeRequest& request, const OwnOrigins& own) {
    auto origin = request[http::field::origin];
    // A browser's request is judged by one Origin and one Host.
    bool judged = request.count(http::field::origin) == 0 ||
                  (request.count(http::field::origin) == 1 && request.count(http::field::host) == 1);
    if (!judged || !origin_allowed(origin, request[http::field::host], own))
        return UpgradeRefusal{http::status::forbidden, "cross-origin WebSocket requests are not accepted\n",
                              "origin " + std::string(origin) + " refused"};
    auto keys = request.count(http::field::sec_websocket_key);
    if (keys > 1)
        return UpgradeRefusal{http::status::bad_request, "Sec-WebSocket-Key given more than once\n",
                              "Sec-WebSocket-Key given more than once"};
    if (keys == 1 && !websocket_key_well_formed(request[http::field::sec_websocket_key]))
        return UpgradeRefusal{http::status::bad_request, "Sec-WebSocket-Key is not 16 bytes in base64\n",
                              "malformed Sec-WebSocket-Key"};
    return std::nullopt;
}

http::response<http::string_body> refusal_response(const UpgradeRefusal& refusal, unsigned http_version) {
    http::response<http::string_body> response{refusal.status, http_version};
    response.set(http::field::connection, "close");
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = refusal.body;
    response.prepare_payload();
    return response;
}

} // namespace corvane
