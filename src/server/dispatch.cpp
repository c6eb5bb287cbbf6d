// Carrying out the messages of an authenticated phone.
#include "base/logging.hpp"
#include "desktop/actions.hpp"
#include "macros/macros.hpp"
#include "protocol/base64.hpp"
#include "protocol/server_messages.hpp"
#include "runtime/blocking.hpp"
#include "server/session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace asio = boost::asio;
using namespace server_msg;

using reply::ack;
using reply::nack;

// The visitor suspends at its co_awaits, yet `m` stays valid: it refers into `msg`, which lives in
// this coroutine's frame until the visit is over. The result is true for each message type,
// failures included, since those are answered with a nack instead.
asio::awaitable<bool> Session::handle_authed(ClientMsg msg) {
    co_await std::visit(
        [&](auto& m) -> asio::awaitable<void> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Hello> || std::is_same_v<M, PairRequest>) {
                co_return; // already authenticated: ignored
            } else if constexpr (std::is_same_v<M, Click>) {
                input::InputCmd cmd = input::Click{m.btn};
                co_await inject(m.id, std::move(cmd));
            } else if constexpr (std::is_same_v<M, Button>) {
                input::InputCmd cmd = input::Button{m.btn, m.dir};
                co_await inject(m.id, std::move(cmd));
            } else if constexpr (std::is_same_v<M, MoveAbs>) {
                input::InputCmd cmd = input::MoveAbs{m.x, m.y};
                co_await inject(m.id, std::move(cmd));
            } else if constexpr (std::is_same_v<M, KeyText>) {
                input::InputCmd cmd = input::Text{std::move(m.text)};
                co_await inject(m.id, std::move(cmd));
            } else if constexpr (std::is_same_v<M, KeyCombo>) {
                input::InputCmd cmd = input::Combo{std::move(m.mods), std::move(m.key)};
                co_await inject(m.id, std::move(cmd));
            } else if constexpr (std::is_same_v<M, Media>) {
                co_await handle_media(std::move(m.act), m.value, m.id);
            } else if constexpr (std::is_same_v<M, Power>) {
                if (shared->dry_run) {
                    log::info(log::server, "dry-run: power action suppressed", {{"act", m.act}});
                    if (m.id) co_await send(ack(*m.id));
                } else {
                    // The slot taken here is given back by the SlotRelease in the task that
                    // run_blocking spawns, not by this function. Each acquire must therefore be
                    // followed by exactly one spawn, or the count of slots drifts.
                    auto desktop = shared->desktop;
                    co_await actions->acquire();
                    run_blocking(m.id, [desktop, act = m.act] { return desktop->power(act); });
                }
            } else if constexpr (std::is_same_v<M, Ping>) {
                co_await send(reply::pong(m.id));
            } else if constexpr (std::is_same_v<M, ClipGet> || std::is_same_v<M, ClipSet> ||
                                 std::is_same_v<M, ClipSetImage> || std::is_same_v<M, ClipWatch>) {
                // The whole variant is passed on, not `m`, because handle_clipboard picks the
                // alternative itself and moves the text out of it.
                co_await handle_clipboard(msg);
            } else if constexpr (std::is_same_v<M, AppsList>) {
                co_await actions->acquire();
                spawn_apps_list(m.id);
            } else if constexpr (std::is_same_v<M, MacroRun>) {
                co_await start_macro(std::move(m));
            }
        },
        msg);
    co_return true;
}

asio::awaitable<void> Session::inject(std::optional<std::uint64_t> id, input::InputCmd cmd) {
    if (!id) {
        input::InputRequest request(std::move(cmd));
        request.cancelled = outbound->revocation();
        co_await shared->input.send(std::move(request));
        co_return;
    }
    auto reply_channel = input::ReplyChannel::make();
    input::InputRequest request(std::move(reply_channel.sender), std::move(cmd));
    request.cancelled = outbound->revocation();
    auto sent = co_await shared->input.send(std::move(request));
    if (!sent) {
        co_await send(nack(*id, "injector", "injector unavailable"));
        co_return;
    }
    reply_deadlines->watch(std::move(reply_channel.receiver), [out = outbound, id = *id](input::ReplyOutcome outcome) {
        if (outcome.status != input::ReplyStatus::answered)
            queue_answer(out, nack(id, "timeout", "no result from injector"));
        else if (outcome.result)
            queue_answer(out, ack(id));
        else
            queue_answer(out, nack(id, "inject", outcome.result.error().to_string()));
    });
}

namespace {
// Gives the action's slot back however its task ends.
struct SlotRelease {
    explicit SlotRelease(std::shared_ptr<ActionSlots> s) : slots(std::move(s)) {}
    // Closures holding this guard are moved into co_spawn. The defaulted move leaves the source's
    // pointer null, so of all the objects a slot passes through only the last one releases it; a
    // copy would release twice, so copying is deleted.
    SlotRelease(SlotRelease&&) noexcept = default;
    SlotRelease(const SlotRelease&) = delete;
    ~SlotRelease() {
        if (slots) slots->release(); // not when moved from
    }
    std::shared_ptr<ActionSlots> slots;
};

// What a run started by this session's phone uses. Its answers go to the phone's queue, which the
// run keeps; once the phone has gone they are dropped there.
macros::MacroContext macro_context(const Session& session) {
    const auto& shared = session.shared;
    // The pools live in the server-wide state, which the run keeps alive through them.
    return macros::MacroContext{shared->input,
                                [out = session.outbound](ServerMsg msg) { return out->send(std::move(msg)); },
                                shared->allow_shell,
                                shared->dry_run,
                                shared->desktop,
                                std::shared_ptr<BlockingPool>(shared, &shared->blocking),
                                std::shared_ptr<BlockingPool>(shared, &shared->long_work),
                                macros::injector_reply_limit,
                                [revoked = session.outbound->revocation()] { return revoked->load(); }};
}
} // namespace

asio::awaitable<void> Session::start_macro(MacroRun run) {
    // Refused at once beyond the device's or the server's bound, not queued: a phone that
    // reconnects gets no fresh share, since its runs go on without it.
    auto admitted = shared->runs.admit(device_id, macros::held_bytes(run.name, run.steps));
    if (auto* refusal = std::get_if<RunLimits::Refusal>(&admitted)) {
        log::warn(log::macros, "macro refused: " + refusal->text,
                  {{"device", shown_device()}, {"macro_name", run.name}});
        co_await send(nack(run.id, "macro_limit", refusal->text));
        co_return;
    }
    co_await actions->acquire();
    spawn_macro(std::move(run), std::move(std::get<RunLimits::Ticket>(admitted)));
}

void Session::spawn_macro(MacroRun run, RunLimits::Ticket ticket) {
    // The run goes on after the phone has gone; it holds one of the phone's action slots and its
    // device's share of the runs.
    asio::co_spawn(
        outbound->channel().get_executor(),
        [slot = SlotRelease{actions}, ticket = std::move(ticket), run = std::move(run),
         ctx = macro_context(*this)]() mutable -> asio::awaitable<void> {
            co_await macros::run(std::move(run.name), std::move(run.steps), std::move(ctx), run.id);
        },
        asio::detached);
}

void Session::run_blocking_with(std::optional<std::uint64_t> id, std::function<Result<std::int64_t>()> action,
                                std::function<std::vector<ServerMsg>(std::int64_t)> on_success) {
    asio::co_spawn(
        outbound->channel().get_executor(),
        [out = outbound, keep = shared, slot = SlotRelease{actions}, id, action = std::move(action),
         on_success = std::move(on_success)]() -> asio::awaitable<void> {
            // Its turn may come after its phone was forgotten.
            auto unless_revoked = [out, action]() -> Result<std::int64_t> {
                if (out->revoked()) return corvane::Error("withdrawn before its turn");
                return action();
            };
            auto outcome = co_await on_blocking_pool(keep->blocking, std::move(unless_revoked));
            if (!outcome.value) {
                if (id) co_await out->send(nack(*id, "panic", outcome.failure));
                co_return;
            }
            auto& result = *outcome.value;
            if (!result) {
                if (id) co_await out->send(nack(*id, "action", result.error().to_string()));
                co_return;
            }
            if (id) co_await out->send(ack(*id));
            for (auto& msg : on_success(*result)) co_await out->send(std::move(msg));
        },
        asio::detached);
}

// Adapts an action without a value to run_blocking_with: success becomes a dummy 0, which the
// second function ignores by returning no messages. The error passes through unchanged.
void Session::run_blocking(std::optional<std::uint64_t> id, std::function<Result<void>()> action) {
    run_blocking_with(
        id,
        [action = std::move(action)]() -> Result<std::int64_t> {
            auto r = action();
            if (!r) return std::move(r).error();
            return std::int64_t{0};
        },
        [](std::int64_t) { return std::vector<ServerMsg>{}; });
}

// In a dry run the desktop is left alone and the volume is a number in the shared state, so all
// connections see the same simulated level. Otherwise the action takes a slot and runs on the
// pool.
asio::awaitable<void> Session::handle_media(std::string act, std::optional<std::int64_t> value,
                                            std::optional<std::uint64_t> id) {
    bool volume_act = corvane::actions::is_volume_act(act);
    if (shared->dry_run) {
        if (volume_act) {
            // The step and the clamp happen inside one `with` call, so two phones cannot both
            // start from the same old level. From 97, "vol_up" gives 103 and is stored as 100;
            // from 3, "vol_down" gives -3 and is stored as 0. Another volume act without a value
            // keeps the level.
            auto level = shared->volume.with([&](std::int64_t& v) {
                std::int64_t next = v;
                if (act == "vol_up") next = v + 6;
                else if (act == "vol_down") next = v - 6;
                else if (value) next = *value;
                v = std::clamp<std::int64_t>(next, 0, 100);
                return v;
            });
            if (id) co_await send(ack(*id));
            co_await send(reply::volume(level));
        } else {
            log::info(log::server, "dry-run: media action suppressed", {{"act", act}});
            if (id) co_await send(ack(*id));
        }
        co_return;
    }
    auto desktop = shared->desktop;
    co_await actions->acquire();
    // Mute is tested before the volume acts because its call returns no level, so no volume
    // message follows its ack.
    if (act == "mute") {
        run_blocking(id, [desktop] { return desktop->mute_toggle(); });
    } else if (volume_act) {
        // The level sent to the phone is the one step_volume returns, not one computed here.
        run_blocking_with(
            id, [desktop, act, value] { return desktop->step_volume(act, value); },
            [](std::int64_t level) { return std::vector<ServerMsg>{reply::volume(level)}; });
    } else {
        run_blocking(id, [desktop, act] { return desktop->media(act); });
    }
}

namespace {
// The answer to a clipboard write run on the pool: ack, its error under `code`, or "panic".
ServerMsg clipboard_write_answer(std::uint64_t id, const char* code, const BlockingOutcome<Result<void>>& outcome) {
    // The order matters: the inner Result may only be looked at once `value` is known to be there.
    if (!outcome.value) return nack(id, "panic", outcome.failure);
    if (!*outcome.value) return nack(id, code, outcome.value->error().to_string());
    return ack(id);
}
} // namespace

// The clipboard operations are short but may wait on the desktop (another program's clipboard,
// the X server under Wine), so they run on the blocking pool; the session still takes no further
// message until each is done, which keeps their answers in order.
asio::awaitable<void> Session::handle_clipboard(ClientMsg& msg) {
    auto desktop = shared->desktop;
    if (auto* get = std::get_if<ClipGet>(&msg)) {
        auto read = [desktop] { return desktop->read_clipboard(); };
        auto outcome = co_await on_blocking_pool(shared->blocking, std::move(read));
        if (!outcome.value) {
            co_await send(nack(get->id, "panic", outcome.failure));
        } else if (!*outcome.value) {
            co_await send(nack(get->id, "clipboard", outcome.value->error().to_string()));
        } else {
            auto& clip = **outcome.value;
            co_await send(reply::clipboard(std::move(clip.text), clip.concealed));
            co_await send(ack(get->id));
        }
    } else if (auto* set = std::get_if<ClipSet>(&msg)) {
        auto write = [desktop, text = std::move(set->text)] { return desktop->write_clipboard(text); };
        auto outcome = co_await on_blocking_pool(shared->blocking, std::move(write));
        co_await send(clipboard_write_answer(set->id, "clipboard", outcome));
    } else if (auto* image = std::get_if<ClipSetImage>(&msg)) {
        auto png = decode_base64(image->png_base64);
        if (!png) {
            co_await send(nack(image->id, "clipboard_image", png.error().to_string()));
            co_return;
        }
        auto bytes = png->size();
        auto write = [desktop, png = std::move(*png)] { return desktop->write_png(png); };
        auto outcome = co_await on_blocking_pool(shared->blocking, std::move(write));
        if (outcome.value && *outcome.value) log::info(log::server, "image placed on the clipboard", {{"bytes", bytes}});
        co_await send(clipboard_write_answer(image->id, "clipboard_image", outcome));
    } else if (auto* watch = std::get_if<ClipWatch>(&msg)) {
        clip_watch = watch->on;
        log::info(log::server, "clipboard subscription", {{"device", shown_device()}, {"watching", watch->on}});
        co_await send(ack(watch->id));
    }
}

// Follows the pattern of run_blocking_with, which can only carry an integer, for a result that is
// a list. The caller must hold a slot. The list is sent before the ack, and each outcome is
// answered since the id is not optional.
void Session::spawn_apps_list(std::uint64_t id) {
    asio::co_spawn(
        outbound->channel().get_executor(),
        [out = outbound, keep = shared, slot = SlotRelease{actions}, desktop = shared->desktop,
         id]() -> asio::awaitable<void> {
            auto list = [desktop] { return desktop->running_apps(); };
            auto outcome = co_await on_blocking_pool(keep->blocking, std::move(list));
            if (!outcome.value) {
                co_await out->send(nack(id, "panic", outcome.failure));
            } else if (!*outcome.value) {
                co_await out->send(nack(id, "action", outcome.value->error().to_string()));
            } else {
                co_await out->send(reply::apps(std::move(**outcome.value)));
                co_await out->send(ack(id));
            }
        },
        asio::detached);
}

} // namespace corvane
