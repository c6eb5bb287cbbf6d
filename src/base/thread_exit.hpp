// What a thread keeps for itself (a parser's spare storage), freed when the thread ends.
#pragma once

namespace corvane::platform {

/// Calls `release(object)` when the calling thread ends. Unlike a thread_local's destructor, it
/// touches none of the thread's own storage: with MinGW's emulated thread-local storage, a
/// thread_local's destructor runs after that storage has been freed, and reads freed memory.
void at_thread_exit(void (*release)(void*), void* object);

/// The calling thread's own `T`, made at its first use and destroyed when the thread ends. The
/// thread_local itself is a plain pointer, so nothing runs on that storage at the thread's end.
template <class T>
T& thread_own() {
    thread_local T* mine = nullptr;
    if (!mine) {
        mine = new T();
        at_thread_exit([](void* object) { delete static_cast<T*>(object); }, mine);
    }
    return *mine;
}

} // namespace corvane::platform
