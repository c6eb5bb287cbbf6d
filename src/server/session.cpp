// The hello handshake's later steps, the gate before authentication, PIN pairing and the welcome.
#include "server/session.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "pairing/banner.hpp"
#include "protocol/server_messages.hpp"
#include "runtime/blocking.hpp"
#include "server/pin_pause.hpp"
#include "server/shared_snapshot.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <chrono>

namespace corvane {

namespace asio = boost::asio;
using namespace server_msg;

asio::awaitable<void> Outbound::send(ServerMsg msg) {
    if (ended()) co_return;
    std::optional<ServerMsg> item(std::move(msg));
    auto [ec] = co_await channel_.async_send({}, std::move(item), asio::as_tuple(asio::use_awaitable));
    if (!ec) ++queued_;
}

// For callers that cannot co_await. It tries to queue at once, and only when the channel has no
// room does it spawn a task that waits in `send`, which does the counting itself.
void queue_answer(const OutboundHandle& out, ServerMsg msg) {
    if (out->ended()) return;
    std::optional<ServerMsg> item(std::move(msg));
    // A refused try_send leaves the item as it was.
    if (out->channel().try_send(boost::system::error_code{}, std::move(item))) {
        out->count_queued();
        return;
    }
    asio::co_spawn(out->channel().get_executor(), out->send(std::move(*item)),
                   [out](std::exception_ptr) {}); // `out` lives as long as the wait for room
}

// The exchange makes a second call do nothing. The flag is set before the marker is queued, so new
// sends are dropped from here on, while the writer still sends what was queued ahead of the empty
// item and then stops.
asio::awaitable<void> Outbound::end() {
    if (ended_.exchange(true)) co_return;
    std::optional<ServerMsg> end_marker;
    co_await channel_.async_send({}, std::move(end_marker), asio::as_tuple(asio::use_awaitable));
}

void Session::announce_paired() const {
    shared->live.announced(device_id);
    shared->face->notice(sanitize(device) + " was paired");
}

void Session::reprint_banner() const { print_pairing_banner(snapshot(*shared)); }

asio::awaitable<bool> Session::handle(ClientMsg msg) {
    if (outbound->revoked()) co_return false; // its phone was forgotten: nothing more is carried out
    if (authed) co_return co_await handle_authed(std::move(msg));
    // Before authentication only pairing and pings are served.
    if (auto* pair = std::get_if<PairRequest>(&msg)) co_return co_await handle_pair(*pair);
    if (auto* ping = std::get_if<Ping>(&msg)) {
        co_await send(reply::pong(ping->id));
        co_return true;
    }
    co_await send(reply::error("unauthorized", "pair first"));
    co_return true;
}

namespace {

// One prompt per phone and per source address at a time, and only a few at once: a phone that
// asks again while its question is on the screen, or one beyond the limit, pairs by PIN as if
// nobody answered.
asio::awaitable<Decision> ask_at_computer(SharedHandle shared, std::string device_id, std::string source,
                                          Strangers::Id stranger_id, ApprovalQuestion question,
                                          std::shared_ptr<Withdrawal> gone) {
    if (!shared->prompts.with([&](OpenPrompts& p) { return p.try_open(device_id, source); }))
        co_return Decision::NoAnswer;
    auto desktop = shared->desktop;
    // Closures are built outside co_await expressions: GCC 12 destroys such temporaries twice.
    auto ask = [desktop, question, gone] { return desktop->ask_approval(question, *gone); };
    shared->strangers.prompting(stranger_id, true); // its time runs longer, and it is let go last
    auto asked = co_await on_blocking_pool(shared->blocking, std::move(ask));
    shared->strangers.prompting(stranger_id, false);
    shared->prompts.with([&](OpenPrompts& p) { p.close(device_id, source); });
    co_return asked.value.value_or(Decision::NoAnswer);
}

} // namespace

asio::awaitable<void> Session::offer_approval() {
    auto [server_id, server_name] = shared->config.with([](const Config& c) { return std::pair(c.server_id, c.name); });
    co_await send(reply::approval_pending(server_name));

    approval_ = std::make_shared<PendingApproval>();
    approval_->server_id = server_id;
    ApprovalQuestion question{sanitize(device), sanitize(server_name), peer_address, shared->allow_shell};
    auto asking = ask_at_computer(shared, device_id, source, stranger_id, std::move(question), phone_gone);
    // The task holds only what it shares with the session: the session may end before the answer.
    asio::co_spawn(outbound->channel().get_executor(), std::move(asking),
                   [pending = approval_, wake = wake_loop, gone = phone_gone, name = shown_device()](
                       std::exception_ptr failure, Decision decision) {
                       if (pending->paired) return; // by PIN, meanwhile: the question was withdrawn
                       // An answer about a phone that has gone saves nothing: it never receives the token.
                       if (gone->withdrawn()) {
                           log::info(log::server, "the phone left before the answer at the computer; nothing saved",
                                     {{"device", name}});
                           return;
                       }
                       pending->decision = failure ? Decision::NoAnswer : decision;
                       if (wake) wake();
                   });
}

asio::awaitable<void> Session::finish_approval() {
    auto decision = *approval_->decision;
    auto server_id = approval_->server_id;
    approval_.reset();
    // Gone meanwhile (the answer came just before the phone's goodbye was read): nothing is saved.
    if (phone_gone->withdrawn()) co_return;

    switch (decision) {
    case Decision::Approved: {
        shared->live.claim(live_id, device_id); // forgetting it from now on ends this connection
        auto token = shared->config.with([&](Config& c) { return c.trust_device(device_id, device); });
        if (!token) {
            log::error(log::server, "persisting trusted device failed: " + token.error().to_string());
            co_await send(reply::error("persist", "could not save pairing"));
            co_return;
        }
        authed = true;
        shared->strangers.authenticated(stranger_id);
        log::info(log::server, "approved at the computer", {{"device", shown_device()}});
        announce_paired();
        co_await send(reply::pair_ok(*token));
        co_await send_welcome();
        co_return;
    }
    case Decision::Denied:
        log::info(log::server, "denied at the computer", {{"device", shown_device()}});
        co_await send(reply::pair_fail("denied", 5));
        co_await send(reply::pair_required(server_id));
        co_return;
    case Decision::NoAnswer:
        log::info(log::server, "no answer at the computer; PIN it is", {{"device", shown_device()}});
        co_await send(reply::pair_required(server_id));
        co_return;
    }
}

asio::awaitable<bool> Session::handle_pair(const PairRequest& request) {
    auto now = PinGuard::Clock::now();
    bool remind = false;
    auto attempt = shared->pairing.with([&](PairingGuarded& p) {
        auto a = attempt_pin(p.state, p.guard, source, request.pin, now);
        remind = a.paused && p.guard.remind(now);
        return a;
    });
    if (attempt.paused_now) pin_pairing_paused(*shared);

    using Kind = PinAttempt::Kind;
    switch (attempt.kind) {
    case Kind::accepted:
        break;
    case Kind::wrong:
        co_await send(reply::pair_fail("wrong_pin", static_cast<std::uint8_t>(attempt.left)));
        co_return true;
    case Kind::refused:
        // The PIN was not even compared: this address waits, or PIN pairing is paused.
        co_await send(reply::pair_fail("locked_out", 0));
        if (remind) {
            log::warn(log::server, "a PIN was refused: PIN pairing is paused", {{"peer", peer_address}});
            shared->face->notice(pin_paused_reminder);
        }
        co_return false;
    case Kind::source_waits:
        co_await send(reply::pair_fail("locked_out", 0));
        log::warn(log::server, "too many wrong PINs from one address; it waits", {{"peer", peer_address}});
        co_return false;
    case Kind::rotated:
        co_await send(reply::pair_fail("locked_out", 0));
        log::warn(log::server, "pairing locked out; PIN rotated");
        shared->face->notice("Five wrong PINs were entered: the pairing PIN was changed");
        reprint_banner();
        co_return false;
    }

    shared->live.claim(live_id, request.device_id); // forgetting it from now on ends this connection
    auto token = shared->config.with([&](Config& c) { return c.trust_device(request.device_id, request.device_name); });
    if (!token) {
        log::error(log::server, "persisting trusted device failed: " + token.error().to_string());
        co_await send(reply::error("persist", "could not save pairing"));
        co_return false;
    }
    authed = true;
    shared->strangers.authenticated(stranger_id);
    device = request.device_name;
    device_id = request.device_id;
    // A question still open about this phone is moot now: it closes, and its answer saves nothing.
    if (approval_) {
        approval_->paired = true;
        approval_.reset();
        phone_gone->withdraw();
    }
    log::info(log::server, "paired", {{"device", shown_device()}});
    announce_paired();
    co_await send(reply::pair_ok(*token));
    co_await send_welcome();
    reprint_banner();
    co_return true;
}

// Volume, focused app and MAC address are optional: whatever cannot be read is left unset and the
// welcome goes out without it.
asio::awaitable<void> Session::send_welcome() {
    Welcome welcome;
    std::tie(welcome.server_id, welcome.server_name) =
        shared->config.with([](const Config& c) { return std::pair(c.server_id, c.name); });
    welcome.os = platform::os_name();
    welcome.ver = "0.1.0";
    if (shared->dry_run) {
        welcome.volume = shared->volume.with([](std::int64_t v) { return v; });
    } else {
        // Reading the real volume goes through the blocking pool, while a dry run reports the
        // simulated level that handle_media changes.
        auto desktop = shared->desktop;
        auto read_volume = [desktop] { return desktop->volume_get(); };
        auto level = co_await on_blocking_pool(shared->blocking, std::move(read_volume));
        if (level.value && *level.value) welcome.volume = **level.value;
    }
    if (auto app = shared->desktop->foreground_app()) welcome.focused_app = app->name;
    if (auto mac = platform::mac_address()) welcome.mac = format_mac(*mac);
    welcome.caps = server_caps(shared->allow_shell);
    co_await send(std::move(welcome));
}

// Two upper-case hex digits per byte, zero-padded: the bytes 0, 10, 255, 1, 2, 3 give
// "00:0A:FF:01:02:03".
std::string format_mac(const std::array<std::uint8_t, 6>& m) {
    return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", m[0], m[1], m[2], m[3], m[4], m[5]);
}

} // namespace corvane
