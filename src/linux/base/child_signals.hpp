// The signal state a started program begins with: every signal at its default action and none
// blocked. The server ignores SIGPIPE, and a child inherits what is ignored: a shell pipeline
// such as `producer | head -n1` would then never end, because its producer is never stopped.
#pragma once

#include <csignal>
#include <spawn.h>

namespace corvane::platform {

/// Spawn attributes that reset the child's signals; `flags` adds further POSIX_SPAWN_* flags.
class ChildSignals {
public:
    explicit ChildSignals(short flags = 0) {
        posix_spawnattr_init(&attributes_);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flags));
    }
    ~ChildSignals() { posix_spawnattr_destroy(&attributes_); }
    ChildSignals(const ChildSignals&) = delete;
    ChildSignals& operator=(const ChildSignals&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

} // namespace corvane::platform
