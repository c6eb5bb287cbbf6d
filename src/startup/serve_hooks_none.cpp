// The shipped program: serve mode exactly as built.
#include "startup/serve_hooks.hpp"

namespace corvane::serve_hooks {

std::unique_ptr<input::Backend> backend(std::unique_ptr<input::Backend> made) { return made; }

std::shared_ptr<input::InputGate> input_gate(std::shared_ptr<input::InputGate> made) { return made; }

std::unique_ptr<firewall::FirewallProbe> firewall_probe(std::unique_ptr<firewall::FirewallProbe> made) {
    return made;
}

void started(const input::InjectorSender&, const BroadcastSender<AppInfo>&, const BroadcastSender<Clip>&) {}

} // namespace corvane::serve_hooks
