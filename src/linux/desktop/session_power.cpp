#include "linux/desktop/session_power.hpp"

#include "base/platform.hpp"
#include "desktop/actions.hpp"

#include <cstdlib>

namespace corvane::session_power {

Result<actions::ToolCommand> command(const std::string& act, const std::string& session_id) {
    // The same acts as the Windows build, refused with the same words.
    if (auto known = actions::power_command(act); !known) return known.error();
    if (act == "lock") return actions::ToolCommand{"loginctl", {"lock-session"}};
    if (act == "sleep") return actions::ToolCommand{"systemctl", {"suspend"}};
    if (act == "restart") return actions::ToolCommand{"systemctl", {"reboot"}};
    if (act == "shutdown") return actions::ToolCommand{"systemctl", {"poweroff"}};
    // Logging off ends this program's own session, which only the session's id names.
    if (session_id.empty()) return Error("logging off needs the login session, and XDG_SESSION_ID is not set");
    return actions::ToolCommand{"loginctl", {"terminate-session", session_id}};
}

Result<void> carry_out(const std::string& act) {
    const char* session_id = std::getenv("XDG_SESSION_ID");
    auto tool = command(act, session_id ? session_id : "");
    if (!tool) return tool.error();
    auto code = platform::run_and_wait(tool->program, tool->args);
    if (!code) return code.error();
    return actions::check_exit(tool->program, *code);
}

} // namespace corvane::session_power
