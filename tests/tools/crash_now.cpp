// Crashes at once (a write through a null pointer), as a faulty program under test would.
#include <cstdio>

int main() {
    std::puts("crashing now");
    std::fflush(stdout);
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
