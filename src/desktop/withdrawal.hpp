// Taking back a question put to the person at the computer: the server withdraws the approval
// question when the phone it is about has gone, and the platform closes its prompt where it can.
// Thread-safe: the server withdraws from its loop while the prompt waits on a thread of its own.
#pragma once

#include <functional>
#include <mutex>

namespace corvane {

class Withdrawal {
public:
    /// Withdraws the question, closing its prompt if one is on the screen. Later calls do nothing.
    void withdraw() {
        std::lock_guard lock(mutex_);
        if (withdrawn_) return;
        withdrawn_ = true;
        if (closer_) closer_();
    }
    bool withdrawn() const {
        std::lock_guard lock(mutex_);
        return withdrawn_;
    }
    /// How to close the prompt now on the screen. Runs it at once when the question is already
    /// withdrawn. The closer runs under this object's lock, so after `clear_closer` returns it
    /// never runs again (a process id it holds may then be reused).
    void set_closer(std::function<void()> closer) {
        std::lock_guard lock(mutex_);
        closer_ = std::move(closer);
        if (withdrawn_) closer_();
    }
    void clear_closer() {
        std::lock_guard lock(mutex_);
        closer_ = nullptr;
    }

private:
    mutable std::mutex mutex_;
    bool withdrawn_ = false;
    std::function<void()> closer_;
};

} // namespace corvane
