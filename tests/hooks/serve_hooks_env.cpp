// Serve mode for end-to-end tests that need what a real desktop cannot be made to do on cue:
//   CORVANE_TEST_INJECTOR=closed     the injector queue is closed at start ("injector" nacks)
//   CORVANE_TEST_INJECTOR=stalled    each command is held 4 s before it is carried out ("timeout" nacks)
//   CORVANE_TEST_FOCUS_FLOOD=N       a focus change is published every N microseconds
//   CORVANE_TEST_CLIPBOARD_FLOOD=N   a clipboard change ("clip 0 ...", "clip 1 ...") every N microseconds,
//                                    each a kilobyte long, so that a phone that stops reading fills the
//                                    socket's buffers (several megabytes on loopback) within a second
#include "startup/serve_hooks.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace corvane::serve_hooks {
namespace {

std::string_view setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

class Stalled final : public input::Backend {
public:
    explicit Stalled(std::unique_ptr<input::Backend> inner) : inner_(std::move(inner)) {}
    Result<void> exec(const input::InputCmd& cmd) override {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        return inner_->exec(cmd);
    }
    std::optional<std::string> counters() const override { return inner_->counters(); }

private:
    std::unique_ptr<input::Backend> inner_;
};

} // namespace

std::unique_ptr<input::Backend> backend(std::unique_ptr<input::Backend> made) {
    if (setting("CORVANE_TEST_INJECTOR") == "stalled") return std::make_unique<Stalled>(std::move(made));
    return made;
}

void started(const input::InjectorSender& input, const BroadcastSender<AppInfo>& focus,
             const BroadcastSender<Clip>& clipboard) {
    if (setting("CORVANE_TEST_INJECTOR") == "closed") input.close();
    if (auto flood = setting("CORVANE_TEST_FOCUS_FLOOD"); !flood.empty()) {
        auto period = std::chrono::microseconds(std::stoll(std::string(flood)));
        std::thread([focus, period] {
            for (std::uint64_t n = 0;; ++n) {
                focus.send(AppInfo{"flood", "flood." + std::to_string(n % 1000)});
                std::this_thread::sleep_for(period);
            }
        }).detach();
    }
    if (auto flood = setting("CORVANE_TEST_CLIPBOARD_FLOOD"); !flood.empty()) {
        auto period = std::chrono::microseconds(std::stoll(std::string(flood)));
        std::thread([clipboard, period] {
            const std::string padding(1000, '.');
            for (std::uint64_t n = 0;; ++n) {
                clipboard.send(Clip{"clip " + std::to_string(n) + " " + padding, false});
                std::this_thread::sleep_for(period);
            }
        }).detach();
    }
}

} // namespace corvane::serve_hooks
