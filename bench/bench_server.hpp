// The connection server run in-process for the benchmarks: a configuration with trusted phones
// in a temporary folder, a chosen injector backend, and the listener on worker threads of one
// runtime, the way serve mode runs it.
#pragma once

#include "base/error.hpp"
#include "input/injector.hpp"
#include "runtime/runtime.hpp"
#include "server/shared.hpp"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <optional>
#include <vector>

namespace corvane::bench {

/// The device id and token of benchmark phone `index`; the server trusts phones 0..count-1.
std::string phone_device_id(std::size_t index);
std::string phone_token(std::size_t index);

/// A loopback port that nothing listens on right now.
Result<std::uint16_t> free_loopback_port();

/// Spins until a TCP connection to 127.0.0.1:port succeeds, for at most `seconds`.
bool wait_until_listening(std::uint16_t port, double seconds);

class BenchServer {
public:
    /// Starts the listener with `phones` trusted phones, the backend `make_backend` and
    /// `threads` runtime workers (serve mode uses one per hardware thread); gives it once it accepts.
    static Result<std::unique_ptr<BenchServer>> start(std::size_t phones, input::BackendFactory make_backend,
                                                      unsigned threads = default_threads());

    /// Stops the runtime, joins its workers and removes the configuration folder. The injector
    /// thread ends on its own once the last handle of the shared state is gone.
    ~BenchServer();

    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    std::uint16_t port() const { return port_; }

    /// Serve mode's worker count.
    static unsigned default_threads();

private:
    BenchServer() = default;

    std::filesystem::path folder_;
    std::uint16_t port_ = 0;
    std::optional<input::Injector> injector_; // stopped and joined after everything else
    SharedHandle shared_;
    std::unique_ptr<Runtime> runtime_; // destroyed before `shared_` lets go
};

} // namespace corvane::bench
