// Nothing installs itself on Linux: every start serves from where it is, without a question.
#include "installation.hpp"

namespace corvane::installation {

bool running_installed() { return false; }
FirstRunOutcome offer_install() { return RunOnce{}; }
void start_installed(const std::filesystem::path&) {}
Result<void> uninstall() { return Error("uninstalling is not available on this platform"); }

} // namespace corvane::installation
