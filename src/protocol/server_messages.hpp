// Builders for the messages the server sends. Coroutines use these instead of braced
// temporaries: GCC 12 destroys an aggregate temporary twice when it is built inside a
// co_await expression.
#pragma once

#include "protocol/protocol.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::reply {

inline ServerMsg ack(std::uint64_t id) { return server_msg::Ack{id}; }
inline ServerMsg nack(std::uint64_t id, std::string code, std::string msg) {
    return server_msg::Nack{id, std::move(code), std::move(msg)};
}
inline ServerMsg pong(std::uint64_t id) { return server_msg::Pong{id}; }
inline ServerMsg error(std::string code, std::string msg) { return server_msg::Error{std::move(code), std::move(msg)}; }
inline ServerMsg approval_pending(std::string server_name) { return server_msg::ApprovalPending{std::move(server_name)}; }
inline ServerMsg pair_required(std::string server_id) { return server_msg::PairRequired{std::move(server_id)}; }
inline ServerMsg pair_ok(std::string token) { return server_msg::PairOk{std::move(token)}; }
inline ServerMsg pair_fail(std::string reason, std::uint8_t attempts_left) {
    return server_msg::PairFail{std::move(reason), attempts_left};
}
inline ServerMsg volume(std::int64_t level) { return server_msg::Volume{level}; }
inline ServerMsg clipboard(std::optional<std::string> text, bool concealed) {
    return server_msg::Clipboard{std::move(text), concealed};
}
inline ServerMsg apps(std::vector<AppInfo> list) { return server_msg::Apps{std::move(list)}; }
inline ServerMsg focus(std::string app, std::optional<std::string> bundle) {
    return server_msg::Focus{std::move(app), std::move(bundle)};
}

} // namespace corvane::reply
