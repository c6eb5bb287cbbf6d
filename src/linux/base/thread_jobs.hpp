// Work handed to a thread that waits on descriptors (a clipboard's selection thread): callers queue
// jobs under a lock and wake the thread through an eventfd it polls beside its own descriptors.
#pragma once

#include "base/error.hpp"

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace corvane::platform {

class ThreadJobs {
public:
    /// Opens the eventfd; `failure()` says why when it could not.
    ThreadJobs();
    ~ThreadJobs();
    ThreadJobs(const ThreadJobs&) = delete;
    ThreadJobs& operator=(const ThreadJobs&) = delete;

    const std::optional<Error>& failure() const { return failure_; }
    /// The descriptor the thread polls for POLLIN: jobs are waiting.
    int wake_fd() const { return wake_; }
    /// Takes the wake-up after a poll found it (the jobs are run by `run_pending`).
    void clear_wake() const;

    /// Queues the job for the thread and waits for its result.
    template <class Job>
    auto call(Job job) -> decltype(job()) {
        // Shared with the job: the caller may wake and return while the job is still finishing.
        auto done = std::make_shared<std::promise<decltype(job())>>();
        auto result = done->get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.emplace_back([&job, done] { done->set_value(job()); });
        }
        wake();
        return result.get();
    }

    /// Runs the jobs queued so far, on the calling thread; whether there were any.
    bool run_pending();

private:
    void wake() const;

    int wake_ = -1;
    std::optional<Error> failure_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

} // namespace corvane::platform
