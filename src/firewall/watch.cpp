#include "firewall/watch.hpp"

#include "base/logging.hpp"
#include "base/thread_name.hpp"

#include <thread>

namespace corvane::firewall {

FirewallWatch::FirewallWatch(std::unique_ptr<FirewallProbe> probe, std::string program, std::uint16_t port,
                             WatchHooks hooks)
    : probe_(std::move(probe)), program_(std::move(program)), port_(port), hooks_(std::move(hooks)) {}

Assessment FirewallWatch::look(Clock::time_point now, bool force) {
    std::lock_guard reading(reading_);
    bool connected = hooks_.phone_connected && hooks_.phone_connected();
    auto address = hooks_.pairing_address ? hooks_.pairing_address() : std::string();
    {
        std::lock_guard lock(mutex_);
        phone_seen_ = phone_seen_ || connected;
        bool due = force || !last_read_ || address != last_address_ ||
                   (!phone_seen_ && now - *last_read_ >= recheck_interval);
        if (!due) return current_;
        last_read_ = now;
        last_address_ = address;
    }
    // Read without holding the state: the page and the menu ask for it meanwhile.
    auto found = assess(probe_->read(address), program_, port_);
    std::lock_guard lock(mutex_);
    current_ = found;
    say_change(current_);
    return current_;
}

// A problem is said when it first shows and whenever it changes; its end once, after one was said.
void FirewallWatch::say_change(const Assessment& now) {
    if (said_ == now) return;
    auto problem = problem_text(now);
    if (problem) {
        said_ = now;
        log::warn(log::main_target, "phones may not reach this computer", {{"firewall", *problem}});
        if (hooks_.notice) hooks_.notice(*problem);
    } else if (said_ && now.verdict == Verdict::reachable) {
        said_ = now;
        if (hooks_.notice) hooks_.notice(reachable_again_text);
    }
}

Assessment FirewallWatch::reread(Clock::time_point now) {
    std::lock_guard reading(reading_);
    auto address = hooks_.pairing_address ? hooks_.pairing_address() : std::string();
    auto found = assess(probe_->read(address), program_, port_);
    std::lock_guard lock(mutex_);
    last_read_ = now;
    last_address_ = address;
    current_ = found;
    if (problem_text(current_) || current_.verdict == Verdict::reachable) said_ = current_;
    return current_;
}

Assessment FirewallWatch::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void FirewallWatch::start(const std::shared_ptr<FirewallWatch>& watch) {
    std::thread([watch] {
        platform::name_current_thread("firewall-watch");
        for (;;) {
            watch->look(Clock::now());
            std::this_thread::sleep_for(look_interval);
        }
    }).detach();
}

} // namespace corvane::firewall
