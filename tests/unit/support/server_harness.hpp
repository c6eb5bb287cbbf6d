// The connection server run in-process on loopback, with phones that the test drives message by
// message: a trusted phone's token, an injector and a desktop whose calls the test can hold.
#pragma once

#include "desktop/desktop.hpp"
#include "input/backend.hpp"
#include "input/injector.hpp"
#include "runtime/runtime.hpp"
#include "server/shared.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing_support {

/// Where a call waits while the gate is shut; counts the calls that came.
class Gate {
public:
    explicit Gate(bool shut = false) : shut_(shut) {}
    void shut();
    void open();
    /// Waits while shut; counts the call first.
    void pass();
    /// The same, but gives up once `given_up` is set (and `wake` called).
    void pass_unless(const std::atomic<bool>& given_up);
    void wake();
    /// Waits until `calls` calls have come, at most `limit`.
    bool wait_for_calls(int calls, std::chrono::milliseconds limit = std::chrono::seconds(10));
    int calls() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool shut_;
    int calls_ = 0;
};

/// Records every command it carries out, each after passing `gate`.
class GatedBackend final : public input::Backend {
public:
    GatedBackend(std::shared_ptr<Gate> gate, std::shared_ptr<std::vector<std::string>> done)
        : gate_(std::move(gate)), done_(std::move(done)) {}
    Result<void> exec(const input::InputCmd& cmd) override;
    std::optional<std::string> counters() const override { return std::nullopt; }

private:
    std::shared_ptr<Gate> gate_;
    std::shared_ptr<std::vector<std::string>> done_;
    std::mutex mutex_;
};

/// A desktop whose volume reading (the welcome's) and clipboard reading pass a gate, and whose
/// approval questions pass another (shut from the start) and are then left unanswered.
class GatedDesktop final : public UnavailableDesktop {
public:
    GatedDesktop(std::shared_ptr<Gate> gate, std::shared_ptr<Gate> prompt_gate)
        : UnavailableDesktop("in this test"), gate_(std::move(gate)), prompt_gate_(std::move(prompt_gate)) {}
    Result<std::int64_t> volume_get() override;
    Result<Clip> read_clipboard() override;
    Decision ask_approval(const ApprovalQuestion& question, Withdrawal& withdrawal) override;
    /// The addresses of the phones asked about so far.
    std::vector<std::string> asked() const;

private:
    std::shared_ptr<Gate> gate_;
    std::shared_ptr<Gate> prompt_gate_;
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

/// One trusted phone of the harness's configuration.
struct TestPhoneId {
    std::string device_id;
    std::string token;
};

class ServerHarness {
public:
    /// Trusts `phones` ("phone-0", "phone-1", ... with the tokens "token-0", ...); not dry run,
    /// so the welcome reads the volume from the desktop.
    explicit ServerHarness(std::size_t phones = 1, StrangerLimits limits = {});
    ~ServerHarness();

    std::uint16_t port() const { return port_; }
    static TestPhoneId phone(std::size_t index);

    std::shared_ptr<Gate> desktop_gate = std::make_shared<Gate>();
    std::shared_ptr<Gate> injector_gate = std::make_shared<Gate>();
    std::shared_ptr<Gate> prompt_gate = std::make_shared<Gate>(true);
    std::shared_ptr<GatedDesktop> desktop = std::make_shared<GatedDesktop>(desktop_gate, prompt_gate);
    std::shared_ptr<std::vector<std::string>> injected = std::make_shared<std::vector<std::string>>();
    SharedHandle shared;

private:
    TempDir dir_;
    std::uint16_t port_ = 0;
    std::optional<input::Injector> injector_;
    std::unique_ptr<Runtime> runtime_;
};

/// A WebSocket client on a loop of its own; every wait has a time limit.
class TestPhone {
public:
    /// Connects from `source` (a loopback address such as "127.0.0.5") and upgrades.
    static std::unique_ptr<TestPhone> connect(std::uint16_t port, const std::string& source = "127.0.0.1");
    TestPhone() = default;
    /// Ends a read still outstanding before the stream it reads into goes.
    ~TestPhone();

    void send(const std::string& text);
    void hello(const std::string& device_id, const std::string& token = "");
    /// The next message, or nothing when none came within `limit` or the connection closed.
    std::optional<std::string> read(std::chrono::milliseconds limit = std::chrono::seconds(5));
    /// Reads until the server closes the connection; gives what came first (nothing when it did
    /// not close within `limit`: `closed()` tells).
    std::vector<std::string> read_until_closed(std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// The server closed the connection (with a close frame or without).
    bool closed() const { return closed_; }
    /// The code and reason of the server's close frame (code 0 when none came).
    boost::beast::websocket::close_reason close_reason() const { return ws_.reason(); }

private:
    boost::asio::io_context io_;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
    boost::beast::flat_buffer buffer_;
    bool reading_ = false;
    std::optional<boost::system::error_code> done_;
    bool closed_ = false;
};

} // namespace corvane::testing_support
