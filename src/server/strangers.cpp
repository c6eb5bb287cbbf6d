#include "server/strangers.hpp"

#include <vector>

namespace corvane {

template <class Pick>
std::map<Strangers::Id, Strangers::Entry>::iterator Strangers::idlest(Pick pick) {
    auto best = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!pick(it->second)) continue;
        if (best == entries_.end() || std::pair(it->second.prompting, it->second.last_heard) <
                                          std::pair(best->second.prompting, best->second.last_heard))
            best = it;
    }
    return best;
}

Strangers::Id Strangers::admit(const std::string& source, std::function<void()> let_go, Clock::time_point now) {
    std::vector<std::function<void()>> to_let_go;
    Id id;
    {
        std::lock_guard lock(mutex_);
        auto let_go_one = [&](auto pick) {
            auto it = idlest(pick);
            if (it == entries_.end()) return;
            to_let_go.push_back(std::move(it->second.let_go));
            if (--per_source_[it->second.source] == 0) per_source_.erase(it->second.source);
            entries_.erase(it);
        };
        auto past_grace = [&](const Entry& e) { return now - e.accepted >= limits.grace; };
        if (per_source_[source] >= limits.per_source)
            let_go_one([&](const Entry& e) { return e.source == source && past_grace(e); });
        if (entries_.size() >= limits.total) let_go_one(past_grace);
        id = next_++;
        entries_.emplace(id, Entry{source, std::move(let_go), now, now});
        ++per_source_[source];
    }
    // Without the lock: a connection's end may come straight back here.
    for (auto& f : to_let_go) f();
    return id;
}

void Strangers::heard(Id id, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(id); it != entries_.end()) it->second.last_heard = now;
}

void Strangers::prompting(Id id, bool open) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(id); it != entries_.end()) it->second.prompting = open;
}

bool Strangers::is_prompting(Id id) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    return it != entries_.end() && it->second.prompting;
}

bool Strangers::counts(Id id) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(id);
}

void Strangers::closed(Id id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    if (--per_source_[it->second.source] == 0) per_source_.erase(it->second.source);
    entries_.erase(it);
}

std::size_t Strangers::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace corvane
