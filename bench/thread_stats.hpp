// What the threads of this process other than the calling one (the benchmark's clients) did over
// a stretch of time, as the kernel counts it: thread switches, from /proc/self/task/*/status.
// Also marks in the system call trace, so that a counting run can tell the stretches apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace corvane::bench {

class ThreadSwitches {
public:
    ThreadSwitches();
    /// Voluntary (the thread waited) and involuntary (it was preempted) switches since
    /// construction, over the threads that lived through the whole stretch.
    struct Counts {
        std::uint64_t voluntary = 0;
        std::uint64_t involuntary = 0;
        std::uint64_t total() const { return voluntary + involuntary; }
    };
    Counts since() const;

private:
    static std::map<long, Counts> snapshot();
    std::map<long, Counts> start_;
};

/// What a stretch of the benchmark measures, as its marks name it.
enum class Stretch { echo = 1, relay = 2, bare = 3, server = 4 };

/// System calls that mark the start and the end of a measured stretch in a trace
/// (`perf trace`), otherwise harmless: bench/count_syscalls.py counts the calls of the other
/// threads between them.
void mark_begin(Stretch stretch, std::size_t messages);
void mark_end(Stretch stretch);

/// Names the calling thread (at most 15 characters), as the trace shows it.
void name_thread(const char* name);

} // namespace corvane::bench
