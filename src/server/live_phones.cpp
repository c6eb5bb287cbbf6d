#include "server/live_phones.hpp"

#include <vector>

namespace corvane {

LivePhones::Id LivePhones::open(End end, std::function<void()> shut_out) {
    std::unique_lock lock(mutex_);
    Id id = next_++;
    open_.emplace(id, Entry{end, std::move(shut_out), {}});
    bool closing = closing_;
    lock.unlock();
    if (closing) end(Ending::quitting);
    return id;
}

void LivePhones::claim(Id id, const std::string& device_id) {
    std::lock_guard lock(mutex_);
    if (auto found = open_.find(id); found != open_.end()) found->second.device_id = device_id;
}

bool LivePhones::sign_in(Id id, const std::string& device_id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto found = open_.find(id);
    if (found == open_.end()) return false;
    found->second.device_id = device_id;
    found->second.signed_in = true;
    // Only phones announced within the interval are remembered: the map stays as small as the
    // number of phones that came in the last minute.
    std::erase_if(last_notice_, [&](const auto& entry) { return now - entry.second >= arrival_notice_interval; });
    for (const auto& [other, entry] : open_)
        if (other != id && entry.signed_in && entry.device_id == device_id) return false;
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
        if (entry.signed_in) ids.insert(entry.device_id);
    return ids;
}

template <class Pick>
std::size_t LivePhones::end_claimed(Pick pick) {
    std::vector<Entry> picked;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : open_)
            if (!entry.device_id.empty() && pick(entry.device_id)) picked.push_back(entry);
    }
    // Called without the lock: an end may run at once and close its entry. The shut-outs have
    // all taken effect before this returns; the ends finish on the connections' own loops.
    for (auto& entry : picked) {
        if (entry.shut_out) entry.shut_out();
        entry.end(Ending::forgotten);
    }
    return picked.size();
}

std::size_t LivePhones::end_device(const std::string& device_id) {
    return end_claimed([&](const std::string& claimed) { return claimed == device_id; });
}

void LivePhones::end_every_device() {
    end_claimed([](const std::string&) { return true; });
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
