// A value behind its own mutual-exclusion lock; callers see it only inside `with`.
#pragma once

#include <mutex>
#include <utility>

namespace corvane {

template <class T>
class Locked {
public:
    explicit Locked(T value) : value_(std::move(value)) {}

    /// Runs `f` on the value with the lock held; keep `f` short and never wait inside it.
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(value_);
    }

private:
    std::mutex mutex_;
    T value_;
};

} // namespace corvane
