// The approval prompts on the screen now.
#pragma once

#include <cstddef>
#include <set>
#include <string>

namespace corvane {

/// How many approval prompts may be open at once; further phones go to PIN pairing.
inline constexpr std::size_t max_open_prompts = 4;

/// One prompt per device id and per source address at a time, `max_open_prompts` in all: a
/// stranger at one address holds at most one of them, whatever device ids it makes up.
class OpenPrompts {
public:
    /// False when this device or this source already has a prompt open, or too many are open.
    bool try_open(const std::string& device_id, const std::string& source) {
        if (open_.size() >= max_open_prompts || sources_.contains(source) || open_.contains(device_id)) return false;
        open_.insert(device_id);
        sources_.insert(source);
        return true;
    }
    void close(const std::string& device_id, const std::string& source) {
        open_.erase(device_id);
        sources_.erase(source);
    }

private:
    std::set<std::string> open_;
    std::set<std::string> sources_;
};

} // namespace corvane
