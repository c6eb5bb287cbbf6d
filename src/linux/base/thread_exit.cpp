#include "base/thread_exit.hpp"

#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

// glibc destroys a thread's thread_locals while their storage is still there.
struct Releases {
    std::vector<std::pair<void (*)(void*), void*>> items;
    ~Releases() {
        for (auto& [release, object] : items) release(object);
    }
};

} // namespace

void at_thread_exit(void (*release)(void*), void* object) {
    thread_local Releases releases;
    releases.items.emplace_back(release, object);
}

} // namespace corvane::platform
