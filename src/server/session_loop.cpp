// The session loop: waits until an inbound message or a broadcast item is ready, then takes
// and handles one, looking at the ready sources in a random order each turn.
#include "protocol/server_messages.hpp"
#include "server/connection.hpp"

#include <boost/asio/post.hpp>

#include <array>
#include <random>

namespace corvane {

namespace asio = boost::asio;

void feed_motion(const Shared& shared, const Outbound& out, std::string_view frame) {
    if (out.revoked()) return;
    auto revocation = out.revocation();
    decode_motion(frame, [&](const MotionCmd& m) {
        input::InputCmd cmd = m.kind == MotionCmd::Kind::MoveRel ? input::InputCmd(input::MoveRel{m.dx, m.dy})
                                                                  : input::InputCmd(input::Scroll{m.dx, m.dy});
        input::InputRequest request(std::move(cmd));
        request.cancelled = revocation;
        (void)shared.input.try_send(std::move(request));
    });
}

namespace {

// One subscription as the loop sees it: taken only once it is ready, so no item is ever lost
// to a wait that ended for another reason.
template <class T>
class Subscription {
public:
    explicit Subscription(BroadcastReceiver<T> receiver) : receiver_(std::move(receiver)) {}

    /// The next item, if one can be taken now (lag reports are skipped: missed items are lost).
    std::optional<T> take() {
        if (!open_) return std::nullopt;
        for (;;) {
            auto result = receiver_.try_receive();
            if (auto* item = std::get_if<T>(&result)) {
                armed_ = false;
                return std::move(*item);
            }
            if (std::holds_alternative<broadcast::Lagged>(result)) continue;
            if (std::holds_alternative<broadcast::Closed>(result)) open_ = false;
            return std::nullopt;
        }
    }

    /// Asks to be woken (through the connection's `loop_wake`) when an item arrives; false if
    /// one is there now.
    /// Taking an item ends the request (any wake-up has fired by then), so it is renewed after.
    bool arm(const std::shared_ptr<Connection>& c) {
        if (!open_ || armed_) return true;
        auto ex = c->ws.get_executor();
        bool ready = receiver_.ready_or_notify([ex, weak = std::weak_ptr<Connection>(c)] {
            asio::post(ex, [weak] {
                if (auto conn = weak.lock()) conn->loop_wake.notify();
            });
        });
        armed_ = !ready;
        return !ready;
    }

private:
    BroadcastReceiver<T> receiver_;
    bool open_ = true;
    bool armed_ = false;
};

class SessionLoop {
public:
    SessionLoop(Session& session, std::shared_ptr<Connection> c)
        : s_(session), c_(*c), owner_(std::move(c)), random_(std::random_device{}()) {}

    asio::awaitable<void> run() {
        for (;;) {
            if (s_.outbound->revoked()) co_return; // its phone was forgotten
            if (s_.approval_answered()) co_await s_.finish_approval();
            // Taken once no question at the computer is open: what the desktop did meanwhile (the
            // prompt itself took the focus) is not news to the phone.
            if (!focus_ && !s_.approval_pending()) {
                focus_.emplace(s_.shared->focus.subscribe());
                clipboard_.emplace(s_.shared->clipboard.subscribe());
            }
            c_.note_authed(s_.authed);
            if (s_.authed && !signed_in_) sign_in();
            // Looks at the sources in a random order each turn, so that none is favoured.
            auto first = s_.authed ? random_() % 3 : 0;
            bool handled = false;
            for (unsigned k = 0; k < 3 && !handled; ++k) {
                switch ((first + k) % 3) {
                case 0:
                    if (c_.inbound.empty()) break;
                    if (!co_await on_inbound()) co_return;
                    handled = true;
                    break;
                case 1:
                    if (!s_.authed || !clipboard_) break;
                    if (auto clip = clipboard_->take()) {
                        if (s_.clip_watch) co_await s_.send(reply::clipboard(std::move(clip->text), clip->concealed));
                        handled = true;
                    }
                    break;
                case 2:
                    if (!s_.authed || !focus_) break;
                    if (auto app = focus_->take()) {
                        co_await s_.send(reply::focus(std::move(app->name), std::move(app->bundle)));
                        handled = true;
                    }
                    break;
                }
            }
            if (handled) continue;
            if (s_.authed && focus_ && !(clipboard_->arm(owner_) && focus_->arm(owner_)))
                continue; // an item came meanwhile
            c_.handling = false;
            c_.loop_idle = true;
            c_.release_close_if_done();
            co_await c_.loop_wake.wait();
            c_.loop_idle = false;
            c_.handling = true;
        }
    }

private:
    // The phone counts as connected from its authentication on; its arrival is announced when
    // no other connection of it is open.
    void sign_in() {
        signed_in_ = true;
        auto& shared = *s_.shared;
        if (shared.live.sign_in(c_.live_id, s_.device_id)) shared.face->notice(sanitize(s_.device) + " connected");
        shared.face->phones_changed();
    }

    // Gives false when the session must end.
    asio::awaitable<bool> on_inbound() {
        Incoming item = c_.pop();
        switch (item.kind) {
        case Incoming::Kind::End:
            co_return false;
        case Incoming::Kind::Binary:
            if (s_.authed) feed_motion(*s_.shared, *s_.outbound, item.payload);
            co_return true;
        case Incoming::Kind::Text:
            break;
        }
        auto msg = decode_client_msg(item.payload);
        if (!msg) {
            co_await s_.send(reply::error("bad_json", msg.error().message()));
            co_return true;
        }
        co_return co_await s_.handle(std::move(*msg));
    }

    Session& s_;
    Connection& c_;
    std::shared_ptr<Connection> owner_;
    std::optional<Subscription<AppInfo>> focus_;
    std::optional<Subscription<Clip>> clipboard_;
    std::minstd_rand random_;
    bool signed_in_ = false;
};

} // namespace

asio::awaitable<void> run_session_loop(Session& session, std::shared_ptr<Connection> c) {
    SessionLoop loop(session, std::move(c));
    co_await loop.run();
}

} // namespace corvane
