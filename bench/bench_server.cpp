/*
 * Runs the real connection server inside the benchmark process and takes it down again. `start`
 * builds things in the order they depend on each other: folder, port, configuration, injector,
 * shared state, then the runtime with the listener. It returns only once a probe connection
 * succeeds, and the destructor releases the parts in reverse, the runtime first.
 */
#include "bench_server.hpp"

#include "desktop/desktop.hpp"
#include "server/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <chrono>
#include <random>

namespace corvane::bench {

namespace asio = boost::asio;
using asio::ip::tcp;

std::string phone_device_id(std::size_t index) { return "bench-phone-" + std::to_string(index); }
std::string phone_token(std::size_t index) { return "token-" + std::to_string(index); }

Result<std::uint16_t> free_loopback_port() {
    asio::io_context io;
    tcp::acceptor probe(io);
    boost::system::error_code ec;
    probe.open(tcp::v4(), ec);
    // Port 0 lets the system choose, and the endpoint then tells which one it chose. The probe
    // closes on return, so the port is free but not reserved.
    if (!ec) probe.bind({asio::ip::address_v4::loopback(), 0}, ec);
    if (ec) return Error(ec.message()).context("finding a free loopback port");
    return probe.local_endpoint().port();
}

bool wait_until_listening(std::uint16_t port, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    asio::io_context io;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt gets a fresh socket, which closes at the end of its round. With `seconds`
        // at zero or below, no attempt is made.
        tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect({asio::ip::address_v4::loopback(), port}, ec);
        if (!ec) return true; // the server sees a peer that never upgrades and drops it
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

unsigned BenchServer::default_threads() { return Runtime::default_threads(); }

Result<std::unique_ptr<BenchServer>> BenchServer::start(std::size_t phones, input::BackendFactory make_backend,
                                                        unsigned threads) {
    // Created before anything can fail, so that every early return below runs the destructor and
    // removes the folder. The private constructor rules out `make_unique`.
    std::unique_ptr<BenchServer> server(new BenchServer());
    std::random_device rd;
    server->folder_ = std::filesystem::temp_directory_path() /
                      ("corvane-bench-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code fs_error;
    std::filesystem::create_directories(server->folder_, fs_error);
    if (fs_error) return Error(fs_error.message()).context("creating the benchmark folder");

    auto port = free_loopback_port();
    if (!port) return std::move(port).error();
    server->port_ = *port;

    Config config;
    config.server_id = "bench-server";
    config.name = "Bench";
    config.port = server->port_;
    config.path = server->folder_ / "config.json";
    config.trusted.reserve(phones);
    // The configuration holds the hash of each token, while the phone sends the token itself; both
    // come from the same index.
    for (std::size_t i = 0; i < phones; ++i)
        config.trusted.push_back({phone_device_id(i), "Bench phone " + std::to_string(i), hash_token(phone_token(i)), 0});

    auto injector = input::spawn_with(std::move(make_backend));
    if (!injector) return std::move(injector).error();
    server->injector_.emplace(std::move(*injector));
    BroadcastSender<Clip> clipboard(clipboard_capacity);
    BroadcastSender<AppInfo> focus(focus_capacity);
    server->shared_ = std::make_shared<Shared>(std::move(config), PairingState::make(), server->injector_->sender,
                                               std::move(focus), std::move(clipboard), true, false, make_desktop());

    server->runtime_ = std::make_unique<Runtime>(threads);
    auto* runtime = server->runtime_.get();
    // The lambda's raw pointer holds because the runtime destroys its waiting tasks before it is
    // gone itself. The completion handler drops any error, so a listener that fails shows up only
    // as the timeout below.
    asio::co_spawn(runtime->executor(), run(server->shared_, [runtime] { return runtime->next_executor(); }),
                   [](std::exception_ptr, Error) {});
    runtime->start();
    if (!wait_until_listening(server->port_, 5.0)) return Error("the listener did not start within 5 seconds");
    return server;
}

BenchServer::~BenchServer() {
    runtime_.reset(); // stops, joins, then destroys the tasks still waiting, with their handles of the shared state
    shared_.reset();
    // The error-code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

} // namespace corvane::bench
