#include "input/gate.hpp"

#include <algorithm>

namespace corvane::input {

Reach judge(bool users_desktop, std::uintptr_t window, const WindowFacts& facts) {
    if (!users_desktop) return Reach::secure_desktop;
    if (window == 0) return Reach::reachable; // nothing in front: input goes to the desktop itself
    return facts.higher ? Reach::elevated : Reach::reachable;
}

std::optional<std::string> refusal_text(Reach reach) {
    switch (reach) {
    case Reach::reachable: return std::nullopt;
    case Reach::elevated: return std::string(elevated_refusal);
    case Reach::secure_desktop: return std::string(secure_desktop_refusal);
    }
    return std::nullopt;
}

std::string elevated_notice(const std::string& app) {
    return "Corvane cannot control " + (app.empty() ? std::string("the window in front") : app) +
           ": it runs as administrator";
}

InputGate::InputGate(std::unique_ptr<ForegroundProbe> probe) : probe_(std::move(probe)) {}

void InputGate::set_notice_sink(NoticeSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

Reach InputGate::look() {
    bool users = probe_->on_users_desktop();
    auto window = probe_->foreground_window();
    if (!examined_ || window != window_) {
        facts_ = window ? probe_->examine(window) : WindowFacts{};
        window_ = window;
        examined_ = true;
    }
    reach_ = judge(users, window_, facts_);
    refused_ = reach_ != Reach::reachable;
    notice_due_ = reach_ == Reach::elevated && std::find(noticed_.begin(), noticed_.end(), window_) == noticed_.end();
    return reach_;
}

// Under `mutex_`: the kept window is elevated and had no notice yet.
void InputGate::notice_once() {
    if (!notice_due_) return;
    notice_due_ = false;
    noticed_.push_back(window_);
    if (noticed_.size() > noticed_windows_max) noticed_.pop_front();
    if (sink_) sink_(facts_.app);
}

void InputGate::refresh() {
    std::lock_guard lock(mutex_);
    look();
}

std::optional<std::string> InputGate::refusal() {
    std::lock_guard lock(mutex_);
    auto reach = look();
    notice_once();
    return refusal_text(reach);
}

bool InputGate::motion_refused() {
    if (!refused_.load(std::memory_order_relaxed)) return false;
    if (notice_due_.load(std::memory_order_relaxed)) {
        std::lock_guard lock(mutex_);
        notice_once();
    }
    return true;
}

namespace {

class GatedBackend final : public Backend {
public:
    GatedBackend(std::unique_ptr<Backend> inner, std::shared_ptr<InputGate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}

    Result<void> exec(const InputCmd& cmd) override {
        bool motion = std::holds_alternative<MoveRel>(cmd) || std::holds_alternative<Scroll>(cmd);
        if (motion) return gate_->motion_refused() ? ok() : inner_->exec(cmd);
        if (auto refused = gate_->refusal()) return Error(*refused);
        return inner_->exec(cmd);
    }
    std::optional<std::string> counters() const override { return inner_->counters(); }

private:
    std::unique_ptr<Backend> inner_;
    std::shared_ptr<InputGate> gate_;
};

} // namespace

std::unique_ptr<Backend> gated(std::unique_ptr<Backend> inner, std::shared_ptr<InputGate> gate) {
    if (!gate) return inner;
    return std::make_unique<GatedBackend>(std::move(inner), std::move(gate));
}

} // namespace corvane::input
