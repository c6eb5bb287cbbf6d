// What the server asks of the desktop it runs on: the approval question, the foreground and
// running applications, the clipboard, media keys and power actions, and the main thread's
// work once serve mode has started everything else. One implementation per platform (src/win,
// src/linux); tests use a fake. Every call may block: callers run them on the blocking pool or
// on a task that may wait.
#pragma once

#include "base/error.hpp"
#include "desktop/clipboard.hpp"
#include "desktop/withdrawal.hpp"
#include "input/gate.hpp"
#include "pairing/approval.hpp"
#include "protocol/protocol.hpp"
#include "runtime/broadcast.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

class Desktop {
public:
    virtual ~Desktop() = default;

    /// Puts the approval question (No is the default answer); NoAnswer where no question can be
    /// shown. A withdrawn question is closed where the platform allows, or never shown; its
    /// answer means nothing.
    virtual Decision ask_approval(const ApprovalQuestion& question, Withdrawal& withdrawal) = 0;

    /// The application of the foreground window, name only.
    virtual std::optional<AppInfo> foreground_app() = 0;
    /// The applications owning visible, titled top-level windows, sorted.
    virtual Result<std::vector<AppInfo>> running_apps() = 0;

    virtual Result<Clip> read_clipboard() = 0;
    virtual Result<void> write_clipboard(const std::string& text) = 0;
    virtual Result<void> write_png(std::span<const std::uint8_t> png) = 0;
    /// Starts announcing every later change of the clipboard on `clips`, where the desktop can
    /// tell; fails only when the watcher cannot be started.
    virtual Result<void> watch_clipboard(const BroadcastSender<Clip>& clips) = 0;

    virtual Result<void> media(const std::string& act) = 0;
    virtual Result<void> mute_toggle() = 0;
    /// Gives the level to report to the phone.
    virtual Result<std::int64_t> step_volume(const std::string& act, std::optional<std::int64_t> value) = 0;
    virtual Result<std::int64_t> volume_get() = 0;
    virtual Result<void> power(const std::string& act) = 0;

    /// Whether input can reach the window in front, where the desktop can tell (Windows); the
    /// focus poller keeps it current. Null where every window takes input alike.
    virtual std::shared_ptr<input::InputGate> input_gate() { return nullptr; }
    /// Whether a display is reachable, where that is the question (Linux); nothing elsewhere.
    virtual std::optional<bool> display_reachable() { return std::nullopt; }

    /// Takes over the calling thread (the main thread) for good; where the desktop can tell the
    /// foreground application, it announces every change on `focus`.
    [[noreturn]] virtual void run_on_main_thread(const BroadcastSender<AppInfo>& focus) = 0;
};

/// The desktop of the system this program was built for.
std::shared_ptr<Desktop> make_desktop();

/// A desktop on which every action fails with `reason` and no question can be asked; the base
/// of platforms that lack some of the actions.
class UnavailableDesktop : public Desktop {
public:
    explicit UnavailableDesktop(std::string reason) : reason_(std::move(reason)) {}

    Decision ask_approval(const ApprovalQuestion&, Withdrawal&) override { return Decision::NoAnswer; }
    std::optional<AppInfo> foreground_app() override { return std::nullopt; }
    Result<std::vector<AppInfo>> running_apps() override { return fail("listing applications"); }
    Result<Clip> read_clipboard() override { return fail("reading the clipboard"); }
    Result<void> write_clipboard(const std::string&) override { return fail("writing the clipboard"); }
    Result<void> write_png(std::span<const std::uint8_t>) override { return fail("writing the clipboard"); }
    Result<void> watch_clipboard(const BroadcastSender<Clip>&) override { return ok(); } // nothing to watch
    Result<void> media(const std::string&) override { return fail("pressing media keys"); }
    Result<void> mute_toggle() override { return fail("pressing media keys"); }
    Result<std::int64_t> step_volume(const std::string&, std::optional<std::int64_t>) override {
        return fail("changing the volume");
    }
    Result<std::int64_t> volume_get() override { return fail("reading the volume"); }
    Result<void> power(const std::string&) override { return fail("running power actions"); }
    // Nothing to watch: the thread only stays with the process.
    [[noreturn]] void run_on_main_thread(const BroadcastSender<AppInfo>&) override {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }

protected:
    Error fail(const std::string& what) const { return Error(what + " " + reason_); }

private:
    std::string reason_;
};

} // namespace corvane
