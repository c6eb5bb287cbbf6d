/*
 * Derives application names from paths, builds the sorted application list and polls for changes
 * of the foreground application. The poller passes each observation through a FocusTracker, whose
 * remembered name decides whether anything is sent.
 */
#include "desktop/focus.hpp"

#include <algorithm>
#include <thread>

namespace corvane::focus {

std::optional<std::string> app_name(std::string_view path) {
    auto slash = path.rfind('\\');
    // A path without a backslash is taken as the file name itself.
    std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (file.ends_with(".exe")) file.remove_suffix(4);
    if (file.empty()) return std::nullopt;
    return std::string(file);
}

void AppList::add(AppInfo app, std::string key) {
    auto same_bundle = [&](const Entry& e) { return e.app.bundle == app.bundle; };
    // The first entry of a bundle wins, and applications without a bundle would count as equal to
    // each other.
    if (std::any_of(entries_.begin(), entries_.end(), same_bundle)) return;
    entries_.push_back({std::move(app), std::move(key)});
}

std::vector<AppInfo> AppList::sorted() && {
    // Equal keys keep the order in which they were added.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    std::vector<AppInfo> apps;
    apps.reserve(entries_.size());
    for (auto& e : entries_) apps.push_back(std::move(e.app));
    return apps;
}

std::optional<AppInfo> FocusTracker::observe(const std::optional<AppInfo>& foreground) {
    // An empty announced_ equals no name, so the first application seen is announced.
    if (!foreground || foreground->name == announced_) return std::nullopt;
    announced_ = foreground->name;
    return AppInfo{foreground->name, std::nullopt};
}

void poll_loop(const BroadcastSender<AppInfo>& focus, const std::function<std::optional<AppInfo>()>& foreground) {
    FocusTracker tracker;
    for (;;) {
        if (auto change = tracker.observe(foreground())) focus.send(std::move(*change));
        std::this_thread::sleep_for(poll_interval);
    }
}

} // namespace corvane::focus
