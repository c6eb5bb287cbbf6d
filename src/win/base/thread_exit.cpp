#include "base/thread_exit.hpp"

#include <pthread.h>

#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

// The thread's releases hang off one winpthreads key: its destructor is handed the list itself, so
// it reads nothing of the thread's emulated thread-local storage, which may already be gone.
using Releases = std::vector<std::pair<void (*)(void*), void*>>;

void run_releases(void* list) {
    auto* releases = static_cast<Releases*>(list);
    for (auto& [release, object] : *releases) release(object);
    delete releases;
}

pthread_key_t releases_key() {
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, run_releases);
        return made;
    }();
    return key;
}

} // namespace

void at_thread_exit(void (*release)(void*), void* object) {
    auto key = releases_key();
    auto* releases = static_cast<Releases*>(pthread_getspecific(key));
    if (!releases) {
        releases = new Releases;
        pthread_setspecific(key, releases);
    }
    releases->emplace_back(release, object);
}

} // namespace corvane::platform
