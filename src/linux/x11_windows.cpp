/*
 * Reports no foreground application and answers the list request with an error.
 */
#include "linux/x11_windows.hpp"

namespace corvane::x11 {

std::optional<AppInfo> foreground_app() { return std::nullopt; }
Result<std::vector<AppInfo>> running_apps() { return Error("listing applications is not available on this platform"); }

} // namespace corvane::x11
