// Connection server latency, measured end to end over loopback against the real listener:
//  - motion: a binary motion frame from each of several phones at a fixed rate, from the moment
//    the phone sends it to the moment the injector backend carries it out, next to a plain TCP
//    echo round trip of the same clients at the same rate (the floor the machine sets);
//  - click: a "click" with an id from each of many phones, sent until its "ack" is back.
// Each benchmark is one timed run of paced traffic; the figures are custom counters:
//   p50_us, p99_us, max_us     the measured delay (the first tenth of each client's traffic warms up)
//   rtt_p50_us, rtt_p99_us     the echo round trip of the same clients, same rate, same run
//   ratio_p99                  p99_us / rtt_p99_us
//   send_lag_p99_us            how late the clients' timers let them send: the machine's own jitter
//   server_cores, client_cores CPU used by the server threads and by the client thread
//   server_us_per_msg          server CPU per message (all its threads, the injector's included)
//   echo_us_per_msg            the echo server's CPU per message in the same run
//   cpu_ratio                  server_us_per_msg / echo_us_per_msg: what a message costs the
//                              user's CPU beyond what the network itself costs
//   relay_us_per_msg           (clicks) the CPU per message of an echo whose every message goes
//                              to a thread of its own and back before it is echoed: the
//                              hand-offs of a click answered after its injection, and nothing else
//   relay_cpu_ratio            server_us_per_msg / relay_us_per_msg
//   bare_us_per_msg            the CPU per message of the same hand-offs in plain threads and
//                              system calls (bare_echo.hpp): an epoll loop, a mutex and condition
//                              variable to a worker thread, an eventfd back (for motion the loop
//                              answers at once and the worker only takes the item); the floor
//   bare_cpu_ratio             server_us_per_msg / bare_us_per_msg
//   *_switches_per_msg         thread switches per message (voluntary and involuntary) of the
//                              server's threads, or of each echo's, from /proc/self/task
//   lost                       motion records never carried out (the queue was full)
// Run them in a network namespace of their own:
//   unshare -rn sh -c 'ip link set lo up && build/native/bench/benchmarks --benchmark_filter=BM_Server'
// Each measured stretch is marked in the system call trace, so that a run under `perf trace`
// gives the system calls per message of each, by kind and by thread (bench/count_syscalls.py).
#include "bare_echo.hpp"
#include "bench_phone.hpp"
#include "bench_server.hpp"
#include "echo_server.hpp"
#include "input/backend.hpp"
#include "latency_stats.hpp"
#include "thread_stats.hpp"
#include "traffic.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using namespace corvane;
using namespace corvane::bench;

auto tuple_awaitable() { return asio::as_tuple(asio::use_awaitable); }

// How long the clients may take beyond the schedule before the run counts as stuck.
constexpr auto run_slack = std::chrono::seconds(5);
// Time for the last messages to arrive before the results are read.
constexpr auto settle_time = std::chrono::milliseconds(200);

using Stamps = std::vector<std::atomic<std::int64_t>>;

// Notes when each numbered move reaches the backend; every other command is only counted.
class StampingBackend final : public input::Backend {
public:
    explicit StampingBackend(std::shared_ptr<Stamps> stamps) : stamps_(std::move(stamps)) {}

    Result<void> exec(const input::InputCmd& cmd) override {
        auto stamp = now_ns();
        if (auto* move = std::get_if<input::MoveRel>(&cmd)) {
            auto seq = motion_sequence(move->dx, move->dy);
            if (seq < stamps_->size()) (*stamps_)[seq].store(stamp, std::memory_order_relaxed);
        }
        return ok();
    }
    std::optional<std::string> counters() const override { return std::nullopt; }

private:
    std::shared_ptr<Stamps> stamps_;
};

// The client side of one run: one io_context on the calling thread, the first failure kept.
class Clients {
public:
    asio::io_context io;
    std::string failure;

    void fail(const std::string& what) {
        if (failure.empty()) failure = what;
    }
    // Runs until every client task is done; false (and a failure) if they overrun `limit`.
    bool run_for(Clock::duration limit) {
        io.restart();
        io.run_for(limit);
        if (!io.stopped()) {
            fail("the clients did not finish in time");
            io.stop();
            return false;
        }
        return failure.empty();
    }
};

// Sleeps on the timer until `due`.
asio::awaitable<void> wait_until(asio::steady_timer& timer, Clock::time_point due) {
    timer.expires_at(due);
    co_await timer.async_wait(tuple_awaitable());
}

auto write_message(tcp::socket& socket, asio::const_buffer message) {
    return asio::async_write(socket, message, tuple_awaitable());
}
auto write_message(PhoneSocket& ws, asio::const_buffer message) { return ws.async_write(message, tuple_awaitable()); }

// Sends `client`'s share of the schedule on `stream`, each message `make_message(seq)` when it
// is due, and logs when it was due and when it went.
template <class Stream, class MakeMessage>
asio::awaitable<void> paced_sender(Stream& stream, std::size_t client, const Schedule& schedule, SendLog& log,
                                   Clients& clients, MakeMessage make_message, std::string_view what) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (std::size_t k = 0; k < schedule.per_client; ++k) {
        auto due = schedule.due(client, k);
        co_await wait_until(timer, due);
        auto seq = schedule.sequence(client, k);
        auto message = make_message(seq);
        log.due_ns[seq] = std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
        log.sent_ns[seq] = now_ns();
        auto [ec, n] = co_await write_message(stream, asio::buffer(message));
        if (ec) co_return clients.fail(std::string(what) + " send: " + ec.message());
    }
}

std::string click_message(std::uint32_t seq) { return R"({"t":"click","btn":"l","id":)" + std::to_string(seq) + "}"; }

asio::awaitable<void> echo_receiver(tcp::socket& socket, const Schedule& schedule, const SendLog& log,
                                    std::vector<std::int64_t>& round_trips, Clients& clients) {
    for (std::size_t k = 0; k < schedule.per_client; ++k) {
        std::array<unsigned char, 5> record{};
        auto [ec, n] = co_await asio::async_read(socket, asio::buffer(record), tuple_awaitable());
        auto back = now_ns();
        if (ec) co_return clients.fail("echo receive: " + ec.message());
        auto seq = static_cast<std::uint32_t>(record[1] | record[2] << 8 | record[3] << 16 | record[4] << 24);
        if (seq < log.sent_ns.size() && schedule.counted(seq)) round_trips.push_back(back - log.sent_ns[seq]);
    }
}

// The echo's round trips and the CPU its server used for them.
struct EchoRun {
    std::vector<std::int64_t> round_trips;
    double cpu_seconds = 0;
    std::uint64_t switches = 0;
    std::size_t messages = 0;
};

// What a server figure is set beside.
enum class Floor {
    echo,          // read, write back (Asio, laid out as the server is)
    relayed,       // read, through a relay thread and back, write back (Asio)
    bare_answered, // BareEcho: the answer waits for the worker
    bare_passed,   // BareEcho: the worker takes the item, the loop answers at once
};

const char* floor_name(Floor floor) {
    switch (floor) {
    case Floor::echo: return "echo";
    case Floor::relayed: return "relay";
    case Floor::bare_answered:
    case Floor::bare_passed: return "bare";
    }
    return "";
}

Stretch floor_stretch(Floor floor) {
    switch (floor) {
    case Floor::echo: return Stretch::echo;
    case Floor::relayed: return Stretch::relay;
    case Floor::bare_answered:
    case Floor::bare_passed: return Stretch::bare;
    }
    return Stretch::echo;
}

// One of the echo servers, on `threads` loops.
class AnyEcho {
public:
    AnyEcho(Floor floor, unsigned threads) {
        switch (floor) {
        case Floor::echo: echo_.emplace(threads, EchoKind::plain); break;
        case Floor::relayed: echo_.emplace(threads, EchoKind::relayed); break;
        case Floor::bare_answered: bare_.emplace(threads, BareFlow::answered); break;
        case Floor::bare_passed: bare_.emplace(threads, BareFlow::passed); break;
        }
    }
    std::uint16_t port() const { return echo_ ? echo_->port() : bare_->port(); }

private:
    std::optional<EchoServer> echo_;
    std::optional<BareEcho> bare_;
};

// Round trips of the paced records through the echo server, in nanoseconds, with its CPU.
EchoRun measure_echo_once(Clients& clients, Schedule schedule, unsigned threads, Floor floor) {
    AnyEcho server(floor, threads);
    std::vector<tcp::socket> sockets;
    for (std::size_t i = 0; i < schedule.clients; ++i) {
        asio::co_spawn(clients.io, [&]() -> asio::awaitable<void> {
            auto socket = co_await open_tcp(server.port());
            if (!socket) co_return clients.fail(socket.error().to_string());
            sockets.push_back(std::move(*socket));
        }, asio::detached);
    }
    EchoRun run;
    if (!clients.run_for(run_slack)) return run;

    SendLog log(schedule.total());
    schedule.start = Clock::now() + std::chrono::milliseconds(20);
    mark_begin(floor_stretch(floor), schedule.total());
    ServerCpu cpu;
    ThreadSwitches switches;
    for (std::size_t i = 0; i < schedule.clients; ++i) {
        asio::co_spawn(clients.io, paced_sender(sockets[i], i, schedule, log, clients, motion_record, "echo"),
                       asio::detached);
        asio::co_spawn(clients.io, echo_receiver(sockets[i], schedule, log, run.round_trips, clients), asio::detached);
    }
    clients.run_for(schedule.length() + run_slack);
    run.cpu_seconds = cpu.seconds();
    run.switches = switches.since().total();
    mark_end(floor_stretch(floor));
    run.messages = schedule.total();
    return run;
}

// The echo round trips of the same clients at the same rate, for half the time before the
// measured traffic (`between`) and half after it, so that a change in the machine's load
// during the run weighs on both alike.
EchoRun measure_echo_around(Clients& clients, Schedule schedule, unsigned threads, Floor floor,
                            const std::function<void()>& between) {
    schedule.per_client /= 2;
    auto run = measure_echo_once(clients, schedule, threads, floor);
    if (!clients.failure.empty()) return run;
    between();
    if (!clients.failure.empty()) return run;
    auto after = measure_echo_once(clients, schedule, threads, floor);
    run.round_trips.insert(run.round_trips.end(), after.round_trips.begin(), after.round_trips.end());
    run.cpu_seconds += after.cpu_seconds;
    run.switches += after.switches;
    run.messages += after.messages;
    return run;
}

// ---- Phones ----

using PhoneList = std::vector<std::unique_ptr<PhoneSocket>>;

// Opens `count` authenticated phones; empty (and a failure) if any of them fails.
PhoneList open_phones(Clients& clients, std::uint16_t port, std::size_t count) {
    PhoneList phones(count);
    for (std::size_t i = 0; i < count; ++i) {
        asio::co_spawn(clients.io, [&, i]() -> asio::awaitable<void> {
            auto phone = co_await open_phone(port, i);
            if (!phone) co_return clients.fail("phone " + std::to_string(i) + ": " + phone.error().to_string());
            phones[i] = std::move(*phone);
        }, asio::detached);
    }
    if (!clients.run_for(std::chrono::seconds(10) + run_slack)) return {};
    return phones;
}

void report(benchmark::State& state, const std::string& prefix, const DelayFigures& figures) {
    state.counters[prefix + "p50_us"] = figures.p50_us;
    state.counters[prefix + "p99_us"] = figures.p99_us;
    state.counters[prefix + "max_us"] = figures.max_us;
}

// What one run of paced traffic through the connection server gave.
struct ServerRun {
    std::vector<std::int64_t> delays; // counted messages, nanoseconds
    std::vector<std::int64_t> send_lags;
    std::size_t lost = 0; // never carried out / never answered
    std::optional<std::size_t> nacks; // answers other than "ack", when the run has answers
    double server_cores = 0;
    double client_cores = 0;
    double server_cpu_seconds = 0;
    std::uint64_t server_switches = 0;
};

Schedule schedule_from(const benchmark::State& state) {
    Schedule schedule;
    schedule.clients = static_cast<std::size_t>(state.range(0));
    schedule.period = std::chrono::nanoseconds(1'000'000'000 / state.range(1));
    schedule.per_client = static_cast<std::size_t>(state.range(1) * state.range(2));
    return schedule;
}

// Starts the server with `make_backend`, opens the phones, starts each one's traffic with
// `start_phone` and runs the schedule to its end, noting the CPU used. The server is handed back
// so that work still queued can finish; null after a failure (recorded in `clients`).
std::unique_ptr<BenchServer> run_traffic(Clients& clients, Schedule& schedule, unsigned threads,
                                         input::BackendFactory make_backend, ServerRun& result,
                                         const std::function<void(PhoneSocket&, std::size_t)>& start_phone) {
    auto server = BenchServer::start(schedule.clients, std::move(make_backend), threads);
    if (!server) {
        clients.fail(server.error().to_string());
        return nullptr;
    }
    auto phones = open_phones(clients, (*server)->port(), schedule.clients);
    if (phones.empty()) return nullptr;

    schedule.start = Clock::now() + std::chrono::milliseconds(20);
    mark_begin(Stretch::server, schedule.total());
    ServerCpu cpu;
    ThreadSwitches switches;
    for (std::size_t i = 0; i < schedule.clients; ++i) start_phone(*phones[i], i);
    clients.run_for(schedule.length() + run_slack);
    result.server_cores = cpu.cores();
    result.server_cpu_seconds = cpu.seconds();
    result.server_switches = switches.since().total();
    mark_end(Stretch::server);
    result.client_cores = cpu.client_cores();
    return std::move(*server);
}

// Motion frames from the phones until the schedule ends; the delay of each is from its sending
// to its execution by the backend.
ServerRun measure_motion(Clients& clients, Schedule schedule, unsigned threads) {
    ServerRun result;
    auto stamps = std::make_shared<Stamps>(schedule.total());
    auto make_backend = [stamps]() -> std::unique_ptr<input::Backend> { return std::make_unique<StampingBackend>(stamps); };
    SendLog log(schedule.total());
    auto server = run_traffic(clients, schedule, threads, make_backend, result, [&](PhoneSocket& phone, std::size_t i) {
        phone.binary(true);
        asio::co_spawn(clients.io, paced_sender(phone, i, schedule, log, clients, motion_record, "motion"),
                       asio::detached);
    });
    if (!server) return result;
    std::this_thread::sleep_for(settle_time);

    for (std::uint32_t seq = 0; seq < schedule.total(); ++seq) {
        auto executed = (*stamps)[seq].load(std::memory_order_acquire);
        if (executed == 0) ++result.lost;
        else if (schedule.counted(seq)) result.delays.push_back(executed - log.sent_ns[seq]);
    }
    result.send_lags = send_lags(schedule, log);
    return result;
}

double per_message(double amount, std::size_t messages) {
    return messages ? amount / static_cast<double>(messages) : 0;
}

// `floors` are the echo runs the server's run is set beside, the plain echo first.
void report_run(benchmark::State& state, const Schedule& schedule, ServerRun run,
                std::vector<std::pair<Floor, EchoRun>> floors) {
    auto measured = delay_figures(std::move(run.delays));
    double server_us = per_message(run.server_cpu_seconds * 1e6, schedule.total());
    state.counters["server_us_per_msg"] = server_us;
    state.counters["server_switches_per_msg"] = per_message(static_cast<double>(run.server_switches), schedule.total());
    for (auto& [floor, floor_run] : floors) {
        std::string name = floor_name(floor);
        double floor_us = per_message(floor_run.cpu_seconds * 1e6, floor_run.messages);
        state.counters[name + "_us_per_msg"] = floor_us;
        state.counters[name + "_switches_per_msg"] = per_message(static_cast<double>(floor_run.switches), floor_run.messages);
        state.counters[(floor == Floor::echo ? std::string("cpu") : name + "_cpu") + "_ratio"] =
            floor_us > 0 ? server_us / floor_us : 0;
    }
    state.SetIterationTime(std::chrono::duration<double>(schedule.length()).count() *
                           static_cast<double>(floors.size() + 1));
    auto echo = delay_figures(std::move(floors.front().second.round_trips));
    report(state, "", measured);
    report(state, "rtt_", echo);
    state.counters["ratio_p99"] = echo.p99_us > 0 ? measured.p99_us / echo.p99_us : 0;
    state.counters["send_lag_p99_us"] = delay_figures(std::move(run.send_lags)).p99_us;
    state.counters["counted"] = static_cast<double>(measured.count);
    state.counters["lost"] = static_cast<double>(run.lost);
    if (run.nacks) state.counters["nacks"] = static_cast<double>(*run.nacks);
    state.counters["server_cores"] = run.server_cores;
    state.counters["client_cores"] = run.client_cores;
}

// The runtime's worker threads: the fourth argument, or as many as serve mode starts when it is 0.
unsigned workers_from(const benchmark::State& state) {
    return state.range(3) > 0 ? static_cast<unsigned>(state.range(3)) : BenchServer::default_threads();
}

// One timed run of `measure` per iteration, nested inside runs of each of `floors` (the plain
// echo first) of the same clients at the same rate and with as many workers, each for the same
// time, half before and half after: with echo, relayed and bare, the order is echo, relayed,
// bare, server, bare, relayed, echo, so that a change in the machine's load weighs on all alike.
void run_against_echo(benchmark::State& state, ServerRun (*measure)(Clients&, Schedule, unsigned),
                      std::vector<Floor> floors) {
    auto schedule = schedule_from(state);
    const unsigned threads = workers_from(state);
    for (auto _ : state) {
        Clients clients;
        ServerRun run;
        std::vector<std::pair<Floor, EchoRun>> runs;
        std::function<void(std::size_t)> nest = [&](std::size_t level) {
            if (level == floors.size()) {
                run = measure(clients, schedule, threads);
                return;
            }
            auto floor_run = measure_echo_around(clients, schedule, threads, floors[level], [&] { nest(level + 1); });
            runs.emplace_back(floors[level], std::move(floor_run));
        };
        nest(0);
        if (!clients.failure.empty()) {
            state.SkipWithError(clients.failure.c_str());
            break;
        }
        std::reverse(runs.begin(), runs.end()); // the plain echo first
        report_run(state, schedule, std::move(run), std::move(runs));
    }
}

// Args: phones, frames per second per phone, seconds of traffic, workers.
// A motion frame wakes the loop and the injector, and nothing is answered: the bare floor hands
// the frame to its worker and answers at once.
void BM_ServerMotionToInjector(benchmark::State& state) {
    run_against_echo(state, measure_motion, {Floor::echo, Floor::bare_passed});
}
BENCHMARK(BM_ServerMotionToInjector)
    ->ArgNames({"phones", "fps", "seconds", "workers"})
    ->Args({1, 250, 4, 0})
    ->Args({10, 1000, 3, 0})
    ->Args({10, 1000, 3, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Reads answers until every click of this phone is answered.
asio::awaitable<void> ack_receiver(PhoneSocket& ws, const Schedule& schedule, const SendLog& log,
                                   std::vector<std::int64_t>& round_trips, std::size_t& nacks, Clients& clients) {
    beast::flat_buffer buffer;
    for (std::size_t answered = 0; answered < schedule.per_client;) {
        auto [ec, n] = co_await ws.async_read(buffer, tuple_awaitable());
        auto back = now_ns();
        if (ec) co_return clients.fail("ack receive: " + ec.message());
        auto text = beast::buffers_to_string(buffer.data());
        buffer.consume(buffer.size());
        auto id = message_id(text);
        if (!id || *id >= log.sent_ns.size()) continue; // a push such as "focus"
        ++answered;
        if (!text.starts_with(R"({"t":"ack")")) ++nacks;
        else if (schedule.counted(static_cast<std::uint32_t>(*id))) round_trips.push_back(back - log.sent_ns[*id]);
    }
}

// Clicks with ids from the phones until the schedule ends; the delay of each is from its
// sending to the arrival of its ack.
ServerRun measure_clicks(Clients& clients, Schedule schedule, unsigned threads) {
    ServerRun result;
    auto make_backend = []() -> std::unique_ptr<input::Backend> { return std::make_unique<input::DryRun>(); };
    SendLog log(schedule.total());
    std::size_t& nacks = result.nacks.emplace(0);
    run_traffic(clients, schedule, threads, make_backend, result, [&](PhoneSocket& phone, std::size_t i) {
        phone.text(true);
        asio::co_spawn(clients.io, paced_sender(phone, i, schedule, log, clients, click_message, "click"),
                       asio::detached);
        asio::co_spawn(clients.io, ack_receiver(phone, schedule, log, result.delays, nacks, clients),
                       asio::detached);
    });
    result.send_lags = send_lags(schedule, log);
    return result;
}

// Args: phones, clicks per second per phone, seconds of traffic, workers.
// A click's ack comes after the injector thread has carried the click out: the relayed echo
// pays for the same two hand-offs with nothing else in Asio; the bare echo in plain system
// calls, the floor of that flow on this machine.
void BM_ServerClickToAck(benchmark::State& state) {
    run_against_echo(state, measure_clicks, {Floor::echo, Floor::relayed, Floor::bare_answered});
}
BENCHMARK(BM_ServerClickToAck)
    ->ArgNames({"phones", "cps", "seconds", "workers"})
    ->Args({1, 200, 4, 0})
    ->Args({100, 10, 3, 0})
    ->Args({100, 100, 3, 0})
    ->Args({100, 10, 3, 1})
    ->Args({100, 100, 3, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
