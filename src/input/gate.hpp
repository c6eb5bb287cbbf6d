// Whether input can reach the window in front. Windows drops, without an error, input sent to a
// window of a process at a higher integrity level (an administrator's program), and none reaches
// the secure desktop (a UAC prompt, the lock screen): a command that cannot land is refused in
// words a phone can show, and motion is dropped. The answer is kept per foreground window,
// refreshed by the focus poller and looked at again before each command; motion reads only what
// is kept, without a system call.
#pragma once

#include "base/error.hpp"
#include "input/backend.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvane::input {

/// What stands between this program's input and the window in front.
enum class Reach { reachable, elevated, secure_desktop };

/// What the system says of one foreground window.
struct WindowFacts {
    /// Its process runs at a higher integrity level than this one, or its token cannot even be
    /// opened (which only a higher one refuses).
    bool higher = false;
    std::string app; // its executable's name, as the focus names it; may be empty
};

/// The system's answers the gate needs (Win32 in src/win/input/; fakes in tests).
class ForegroundProbe {
public:
    virtual ~ForegroundProbe() = default;
    /// The foreground window's handle, 0 for none.
    virtual std::uintptr_t foreground_window() = 0;
    /// Whether the desktop that receives input is this user's own (not the secure desktop).
    virtual bool on_users_desktop() = 0;
    virtual WindowFacts examine(std::uintptr_t window) = 0;
};

Reach judge(bool users_desktop, std::uintptr_t window, const WindowFacts& facts);

/// The refusal a phone is shown (the `nack` "inject" message); nothing when input can land.
std::optional<std::string> refusal_text(Reach reach);
inline constexpr const char* elevated_refusal = "the window in front runs as administrator, so input cannot reach it";
inline constexpr const char* secure_desktop_refusal = "the computer is locked or shows a security prompt";
/// The icon's notice for a window that input cannot reach; `app` already cleaned for showing.
std::string elevated_notice(const std::string& app);

class InputGate {
public:
    /// Called with the application's name, once per window that input could not reach.
    using NoticeSink = std::function<void(const std::string& app)>;

    explicit InputGate(std::unique_ptr<ForegroundProbe> probe);
    void set_notice_sink(NoticeSink sink);

    /// The focus poller's look: the input desktop, and the window again when it changed.
    void refresh();
    /// Before a command: the refusal for the window in front now, if any.
    std::optional<std::string> refusal();
    /// Before motion: whether the kept answer refuses it; no system call.
    bool motion_refused();

private:
    // Looks at the system and keeps the answer; gives it. Under `mutex_`.
    Reach look();
    void notice_once();

    std::unique_ptr<ForegroundProbe> probe_;
    std::mutex mutex_; // everything below but the atomics
    NoticeSink sink_;
    bool examined_ = false;
    std::uintptr_t window_ = 0;
    WindowFacts facts_;
    Reach reach_ = Reach::reachable;
    std::deque<std::uintptr_t> noticed_; // the windows whose notice was given, newest last
    std::atomic<bool> refused_{false};   // the kept answer refuses input
    std::atomic<bool> notice_due_{false}; // the window kept now is elevated and had no notice yet
};

/// The windows remembered as noticed; an older one gets its notice again.
inline constexpr std::size_t noticed_windows_max = 64;

/// Carries out commands through `inner` only where the gate lets them land: a refused command
/// fails with the refusal, refused motion (relative moves and wheel turns, which come in motion
/// frames without an answer) is dropped as done.
std::unique_ptr<Backend> gated(std::unique_ptr<Backend> inner, std::shared_ptr<InputGate> gate);

} // namespace corvane::input
