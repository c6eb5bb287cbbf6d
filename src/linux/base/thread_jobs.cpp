#include "linux/base/thread_jobs.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

namespace corvane::platform {

ThreadJobs::ThreadJobs() {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) failure_ = Error(std::system_category().message(errno)).context("eventfd");
}

ThreadJobs::~ThreadJobs() {
    if (wake_ >= 0) close(wake_);
}

void ThreadJobs::wake() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
}

void ThreadJobs::clear_wake() const {
    std::uint64_t count;
    [[maybe_unused]] auto taken = ::read(wake_, &count, sizeof count);
}

bool ThreadJobs::run_pending() {
    std::deque<std::function<void()>> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    for (auto& job : jobs) job();
    return !jobs.empty();
}

} // namespace corvane::platform
