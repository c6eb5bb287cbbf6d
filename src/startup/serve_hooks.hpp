// Points where a test build of the server may change serve mode. The shipped program links
// `serve_hooks_none.cpp`, which changes nothing; `corvane-server-testhooks` links the test
// version from tests/hooks, which reads its wishes from the environment.
#pragma once

#include "desktop/clipboard.hpp"
#include "firewall/reading.hpp"
#include "input/gate.hpp"
#include "input/backend.hpp"
#include "input/queue.hpp"
#include "protocol/protocol.hpp"
#include "runtime/broadcast.hpp"

#include <memory>

namespace corvane::serve_hooks {

/// The injector's backend; called on the injector thread.
std::unique_ptr<input::Backend> backend(std::unique_ptr<input::Backend> made);

/// The gate before the injector (null where every window takes input alike).
std::shared_ptr<input::InputGate> input_gate(std::shared_ptr<input::InputGate> made);

/// What reads the firewall and the network.
std::unique_ptr<firewall::FirewallProbe> firewall_probe(std::unique_ptr<firewall::FirewallProbe> made);

/// Called once the injector queue, the focus and the clipboard broadcasts exist.
void started(const input::InjectorSender& input, const BroadcastSender<AppInfo>& focus,
             const BroadcastSender<Clip>& clipboard);

} // namespace corvane::serve_hooks
