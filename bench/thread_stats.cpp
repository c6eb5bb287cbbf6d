#include "thread_stats.hpp"

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace corvane::bench {

namespace {

ThreadSwitches::Counts read_task(long tid) {
    ThreadSwitches::Counts counts;
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        auto value = [&] { return std::stoull(line.substr(line.find(':') + 1)); };
        if (line.starts_with("voluntary_ctxt_switches:")) counts.voluntary = value();
        else if (line.starts_with("nonvoluntary_ctxt_switches:")) counts.involuntary = value();
    }
    return counts;
}

} // namespace

std::map<long, ThreadSwitches::Counts> ThreadSwitches::snapshot() {
    std::map<long, Counts> tasks;
    const long self = static_cast<long>(::syscall(SYS_gettid));
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return tasks;
    while (auto* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        long tid = std::stol(entry->d_name);
        if (tid != self) tasks[tid] = read_task(tid);
    }
    ::closedir(dir);
    return tasks;
}

ThreadSwitches::ThreadSwitches() : start_(snapshot()) {}

ThreadSwitches::Counts ThreadSwitches::since() const {
    Counts sum;
    for (const auto& [tid, now] : snapshot()) {
        auto before = start_.find(tid);
        if (before == start_.end()) continue;
        sum.voluntary += now.voluntary - before->second.voluntary;
        sum.involuntary += now.involuntary - before->second.involuntary;
    }
    return sum;
}

// An lseek on no descriptor fails with EBADF; `perf trace` shows its offset and whence.
void mark_begin(Stretch stretch, std::size_t messages) {
    (void)::lseek(-1, static_cast<off_t>(static_cast<long>(stretch) * 100'000'000L + static_cast<long>(messages)),
                  SEEK_SET);
}

void mark_end(Stretch stretch) { (void)::lseek(-1, static_cast<off_t>(stretch), SEEK_END); }

void name_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

} // namespace corvane::bench
