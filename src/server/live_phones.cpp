#include "server/live_phones.hpp"

#include <vector>

namespace corvane {

LivePhones::Id LivePhones::open(End end) {
    std::unique_lock lock(mutex_);
    Id id = next_++;
    open_.emplace(id, Entry{end, {}});
    bool closing = closing_;
    lock.unlock();
    if (closing) end(Ending::quitting);
    return id;
}

bool LivePhones::sign_in(Id id, const std::string& device_id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto found = open_.find(id);
    if (found == open_.end()) return false;
    found->second.device_id = device_id;
    // Only phones announced within the interval are remembered: the map stays as small as the
    // number of phones that came in the last minute.
    std::erase_if(last_notice_, [&](const auto& entry) { return now - entry.second >= arrival_notice_interval; });
    for (const auto& [other, entry] : open_)
        if (other != id && entry.device_id == device_id) return false;
    if (last_notice_.contains(device_id)) return false;
    last_notice_[device_id] = now;
    return true;
}

void LivePhones::announced(const std::string& device_id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    last_notice_[device_id] = now;
}

void LivePhones::close(Id id) {
    std::lock_guard lock(mutex_);
    open_.erase(id);
    if (open_.empty()) emptied_.notify_all();
}

std::set<std::string> LivePhones::connected() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> ids;
    for (const auto& [id, entry] : open_)
        if (!entry.device_id.empty()) ids.insert(entry.device_id);
    return ids;
}

std::size_t LivePhones::end_device(const std::string& device_id) {
    std::vector<End> ends;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : open_)
            if (entry.device_id == device_id && !device_id.empty()) ends.push_back(entry.end);
    }
    // Called without the lock: an end may run at once and close its entry.
    for (auto& end : ends) end(Ending::forgotten);
    return ends.size();
}

void LivePhones::end_all() {
    std::vector<End> ends;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        for (const auto& [id, entry] : open_) ends.push_back(entry.end);
    }
    for (auto& end : ends) end(Ending::quitting);
}

bool LivePhones::wait_until_empty(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return emptied_.wait_for(lock, limit, [this] { return open_.empty(); });
}

} // namespace corvane
