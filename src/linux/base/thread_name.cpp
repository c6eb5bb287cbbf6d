#include "base/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace corvane::platform {

void name_current_thread(std::string_view name) {
    // Linux keeps at most 15 bytes of a thread name.
    std::string shortened(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortened.c_str());
}

} // namespace corvane::platform
