// The focused and running applications, the portable half: naming an application after its
// executable, the running-application list's de-duplication and order, and the focus poller
// that announces each change of the foreground application's name.
#pragma once

#include "protocol/protocol.hpp"
#include "runtime/broadcast.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::focus {

inline constexpr std::chrono::milliseconds poll_interval{300};

/// The application name of an executable's full Windows path: the file name after the last
/// backslash without a trailing ".exe" (lower case only: "SETUP.EXE" keeps its extension);
/// nothing when no name is left.
std::optional<std::string> app_name(std::string_view path);

/// The running applications in the order their windows are enumerated, one per bundle.
class AppList {
public:
    /// Adds the application unless one with the same bundle is listed already. `key` is its
    /// name in lower case, the order it sorts by.
    void add(AppInfo app, std::string key);
    /// The applications sorted stably by key, compared as bytes.
    std::vector<AppInfo> sorted() &&;

private:
    struct Entry {
        AppInfo app;
        std::string key;
    };
    std::vector<Entry> entries_;
};

/// Decides what the poller announces: the first name seen, then every change of name. Not
/// seeing any application keeps the last name, so the next change is judged against it.
class FocusTracker {
public:
    /// The announcement (name only) due for this observation, if any.
    std::optional<AppInfo> observe(const std::optional<AppInfo>& foreground);

private:
    std::optional<std::string> announced_;
};

/// Never returns: every `poll_interval` asks `foreground` for the foreground application and
/// sends each change on `focus` (sends nobody hears are fine).
[[noreturn]] void poll_loop(const BroadcastSender<AppInfo>& focus, const std::function<std::optional<AppInfo>()>& foreground);

} // namespace corvane::focus
