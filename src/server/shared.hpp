// The one server-wide state: created once at start-up, passed to every task as a handle.
#pragma once

#include "base/locked.hpp"
#include "desktop/desktop.hpp"
#include "input/queue.hpp"
#include "pairing/config.hpp"
#include "pairing/pairing.hpp"
#include "protocol/protocol.hpp"
#include "runtime/blocking.hpp"
#include "runtime/broadcast.hpp"
#include "server/live_phones.hpp"
#include "server/open_prompts.hpp"
#include "server/run_limits.hpp"
#include "tray/face_events.hpp"
#include "server/strangers.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

/// The PIN with the guard on who may try it.
struct PairingGuarded {
    PairingState state;
    PinGuard guard;
};

struct Shared {
    Shared(Config config, PairingState pairing, input::InjectorSender input_queue, BroadcastSender<AppInfo> focus_tx,
           BroadcastSender<Clip> clipboard_tx, bool dry_run_mode, bool allow_shell_steps,
           std::shared_ptr<Desktop> desktop_impl)
        : config(std::move(config)),
          pairing(PairingGuarded{std::move(pairing), {}}),
          input(std::move(input_queue)),
          focus(std::move(focus_tx)),
          clipboard(std::move(clipboard_tx)),
          dry_run(dry_run_mode),
          allow_shell(allow_shell_steps),
          desktop(std::move(desktop_impl)) {}

    // Independent locks; none is held across a wait and no two are held at once.
    Locked<std::int64_t> volume{50}; // the level reported in dry-run mode
    Locked<Config> config;
    Locked<PairingGuarded> pairing;
    Locked<OpenPrompts> prompts{OpenPrompts{}};

    input::InjectorSender input;
    BroadcastSender<AppInfo> focus;
    BroadcastSender<Clip> clipboard;
    const bool dry_run;
    const bool allow_shell;
    const std::shared_ptr<Desktop> desktop;
    BlockingPool blocking{blocking_pool_threads};
    // Macro steps that may take as long as the program they start (shell commands, and URLs and
    // applications whose opener waits for the handler) run here, so that prompts and quick
    // actions never wait behind them. A device has at most `runs_per_device` runs, each with at
    // most one such step at a time: one phone takes at most half of these threads.
    BlockingPool long_work{long_work_threads};
    RunLimits runs;
    // The open connections and their phones; ended from here when a phone is forgotten or the
    // program quits.
    LivePhones live;
    // The connections not authenticated yet, within their bounds.
    Strangers strangers;
    // What the pairing page's form carries to resume PIN pairing.
    const std::string resume_key = random_resume_key();
    // Set once before serving starts, never changed while connections run.
    std::shared_ptr<tray::FaceEvents> face = std::make_shared<tray::FaceEvents>();
};

using SharedHandle = std::shared_ptr<Shared>;

inline constexpr std::size_t focus_capacity = 32;
inline constexpr std::size_t clipboard_capacity = 16;
/// The clipboard announcements not yet taken by every phone hold at most this much text (and
/// always the newest one).
inline constexpr std::size_t clipboard_max_bytes = 16 * 1024 * 1024;

} // namespace corvane
