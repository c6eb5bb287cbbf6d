// What an idle authenticated session costs the server in memory. The phones run in a child
// process, so the resident set measured here is the server's alone: its growth from before the
// phones connect to when all of them have their welcome, divided by the number of phones.
// Kernel socket buffers are not part of a resident set and are not counted.
#include "bench_phone.hpp"
#include "bench_server.hpp"
#include "input/backend.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <malloc.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using namespace corvane;
using namespace corvane::bench;

// A few sessions opened and closed first, so that one-off allocations of the first session
// (loggers, the strand pool, thread-local caches) are not charged to the idle ones.
constexpr std::size_t warm_up_phones = 10;
// Time for the server to finish what the phones' last step set off.
constexpr auto settle_time = std::chrono::milliseconds(300);
constexpr int step_timeout_ms = 60'000;

std::int64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

std::int64_t heap_bytes_in_use() {
    auto info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// The pipe protocol between the server (parent) and the phones (child): one byte per step.
bool send_byte(int fd, char byte) { return write(fd, &byte, 1) == 1; }
std::optional<char> receive_byte(int fd) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, step_timeout_ms) != 1) return std::nullopt;
    char byte = 0;
    if (read(fd, &byte, 1) != 1) return std::nullopt;
    return byte;
}

// Opens phones first..first+count-1 and keeps them in `phones`; false if any fails.
bool open_phones(asio::io_context& io, std::uint16_t port, std::size_t first, std::size_t count,
                 std::vector<std::unique_ptr<PhoneSocket>>& phones) {
    phones.resize(count);
    bool failed = false;
    for (std::size_t i = 0; i < count; ++i) {
        asio::co_spawn(io, [&, i]() -> asio::awaitable<void> {
            auto phone = co_await open_phone(port, first + i);
            if (!phone) {
                std::fprintf(stderr, "phone %zu: %s\n", first + i, phone.error().to_string().c_str());
                failed = true;
                co_return;
            }
            phones[i] = std::move(*phone);
        }, asio::detached);
    }
    io.restart();
    io.run_for(std::chrono::seconds(30));
    return io.stopped() && !failed;
}

// The child: warm-up phones, then the idle phones, each step on the parent's word.
[[noreturn]] void phone_process(int from_server, int to_server, std::size_t sessions) {
    std::uint16_t port = 0;
    if (read(from_server, &port, sizeof port) != sizeof port) _exit(2);
    asio::io_context io;
    {
        std::vector<std::unique_ptr<PhoneSocket>> warm;
        if (!open_phones(io, port, sessions, warm_up_phones, warm)) {
            send_byte(to_server, 'f');
            _exit(1);
        }
    } // closing them ends their sessions
    send_byte(to_server, 'w');
    if (receive_byte(from_server) != 'g') _exit(1);
    std::vector<std::unique_ptr<PhoneSocket>> idle;
    send_byte(to_server, open_phones(io, port, 0, sessions, idle) ? 'r' : 'f');
    receive_byte(from_server); // the server has measured
    _exit(0);
}

// Arg: idle sessions.
void BM_ServerIdleSessionMemory(benchmark::State& state) {
    const auto sessions = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        // Forked before the server starts any thread: the child has only this one.
        pid_t child = fork();
        if (child < 0) {
            state.SkipWithError("fork failed");
            break;
        }
        if (child == 0) {
            close(down[1]);
            close(up[0]);
            phone_process(down[0], up[1], sessions);
        }
        close(down[0]);
        close(up[1]);

        auto make_backend = []() -> std::unique_ptr<input::Backend> { return std::make_unique<input::DryRun>(); };
        auto server = BenchServer::start(sessions + warm_up_phones, make_backend);
        std::string failure;
        std::int64_t rss_before = 0, rss_after = 0, heap_before = 0, heap_after = 0;
        if (!server) {
            failure = server.error().to_string();
        } else {
            auto port = (*server)->port();
            if (write(down[1], &port, sizeof port) != sizeof port || receive_byte(up[0]) != 'w') {
                failure = "the warm-up phones failed";
            } else {
                std::this_thread::sleep_for(settle_time);
                malloc_trim(0);
                rss_before = resident_bytes();
                heap_before = heap_bytes_in_use();
                send_byte(down[1], 'g');
                if (receive_byte(up[0]) != 'r') {
                    failure = "the idle phones failed";
                } else {
                    std::this_thread::sleep_for(settle_time);
                    malloc_trim(0);
                    rss_after = resident_bytes();
                    heap_after = heap_bytes_in_use();
                }
            }
        }
        send_byte(down[1], 'q');
        close(down[1]);
        close(up[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (server) server->reset(); // stops the server now that the phones are gone
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            break;
        }
        auto n = static_cast<double>(sessions);
        state.counters["kib_per_session"] = static_cast<double>(rss_after - rss_before) / 1024.0 / n;
        state.counters["heap_kib_per_session"] = static_cast<double>(heap_after - heap_before) / 1024.0 / n;
        state.counters["rss_before_mib"] = static_cast<double>(rss_before) / 1048576.0;
        state.counters["rss_after_mib"] = static_cast<double>(rss_after) / 1048576.0;
    }
}
BENCHMARK(BM_ServerIdleSessionMemory)->ArgName("sessions")->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
