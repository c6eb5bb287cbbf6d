// Serve mode for end-to-end tests that need what a real desktop cannot be made to do on cue:
//   CORVANE_TEST_INJECTOR=closed     the injector queue is closed at start ("injector" nacks)
//   CORVANE_TEST_INJECTOR=stalled    each command is held 4 s before it is carried out ("timeout" nacks)
//   CORVANE_TEST_FOCUS_FLOOD=N       a focus change is published every N microseconds
//   CORVANE_TEST_CLIPBOARD_FLOOD=N   a clipboard change ("clip 0 ...", "clip 1 ...") every N microseconds,
//                                    each a kilobyte long, so that a phone that stops reading fills the
//                                    socket's buffers (several megabytes on loopback) within a second
//   CORVANE_TEST_FOREGROUND=elevated  the window in front runs as administrator (a program named
//                                    "Task\u202eMgr", its name as a window may give it)
//   CORVANE_TEST_FIREWALL=private_only_on_public
//                                    the firewall reads as Windows leaves it after its own question was
//                                    answered for private networks, on a network set to Public
#include "startup/serve_hooks.hpp"

#include "base/platform.hpp"
#include "base/text.hpp"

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

// An administrator's window always in front.
class ElevatedInFront final : public input::ForegroundProbe {
public:
    std::uintptr_t foreground_window() override { return 0x1234; }
    bool on_users_desktop() override { return true; }
    input::WindowFacts examine(std::uintptr_t) override { return {true, "Task\u202eMgr"}; }
};

// This program allowed on private networks (and blocked on public ones), on a public network.
class PrivateOnlyOnPublic final : public firewall::FirewallProbe {
public:
    firewall::Reading read(const std::string&) override {
        auto exe = platform::current_exe();
        auto program = exe ? path_to_utf8(*exe) : std::string();
        firewall::Reading r;
        r.current_profiles = firewall::public_profile;
        r.domain_settings = r.private_settings = r.public_settings = {true, false, false};
        r.rules = std::vector<firewall::Rule>{{"corvane-server.exe", true, true, true, firewall::private_profile, program, "*", 6},
                                              {"corvane-server.exe", true, false, true, firewall::public_profile, program, "*", 6}};
        r.category = firewall::NetworkCategory::public_network;
        return r;
    }
};

} // namespace

std::shared_ptr<input::InputGate> input_gate(std::shared_ptr<input::InputGate> made) {
    if (setting("CORVANE_TEST_FOREGROUND") == "elevated")
        return std::make_shared<input::InputGate>(std::make_unique<ElevatedInFront>());
    return made;
}

std::unique_ptr<firewall::FirewallProbe> firewall_probe(std::unique_ptr<firewall::FirewallProbe> made) {
    if (setting("CORVANE_TEST_FIREWALL") == "private_only_on_public") return std::make_unique<PrivateOnlyOnPublic>();
    return made;
}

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
