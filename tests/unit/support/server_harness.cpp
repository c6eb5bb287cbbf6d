#include "support/server_harness.hpp"

#include "input/command.hpp"
#include "server/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

#include <stdexcept>
#include <thread>

namespace corvane::testing_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

void Gate::shut() {
    std::lock_guard lock(mutex_);
    shut_ = true;
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        shut_ = false;
    }
    changed_.notify_all();
}

void Gate::pass() {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !shut_; });
}

void Gate::pass_unless(const std::atomic<bool>& given_up) {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !shut_ || given_up.load(); });
}

void Gate::wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
}

bool Gate::wait_for_calls(int calls, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return calls_ >= calls; });
}

int Gate::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

Result<void> GatedBackend::exec(const input::InputCmd& cmd) {
    gate_->pass();
    std::lock_guard lock(mutex_);
    done_->push_back(input::debug_form(cmd));
    return ok();
}

Result<std::int64_t> GatedDesktop::volume_get() {
    gate_->pass();
    return std::int64_t{50};
}

Result<Clip> GatedDesktop::read_clipboard() {
    gate_->pass();
    return Clip{std::string("clip"), false};
}

Decision GatedDesktop::ask_approval(const ApprovalQuestion& question, Withdrawal& withdrawal) {
    {
        std::lock_guard lock(mutex_);
        asked_.push_back(question.address);
    }
    // As a real prompt: it closes when its question is withdrawn.
    std::atomic<bool> withdrawn{false};
    withdrawal.set_closer([&withdrawn, gate = prompt_gate_] {
        withdrawn = true;
        gate->wake();
    });
    prompt_gate_->pass_unless(withdrawn);
    withdrawal.clear_closer();
    return Decision::NoAnswer;
}

std::vector<std::string> GatedDesktop::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

namespace {

std::uint16_t free_port() {
    asio::io_context io;
    tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

void wait_until_listening(std::uint16_t port) {
    asio::io_context io;
    for (int i = 0; i < 1000; ++i) {
        tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect({asio::ip::address_v4::loopback(), port}, ec);
        if (!ec) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    throw std::runtime_error("the listener did not start");
}

} // namespace

TestPhoneId ServerHarness::phone(std::size_t index) {
    return {"phone-" + std::to_string(index), "token-" + std::to_string(index)};
}

ServerHarness::ServerHarness(std::size_t phones, StrangerLimits limits) {
    port_ = free_port();
    Config config;
    config.server_id = "test-server";
    config.name = "Desk";
    config.port = port_;
    config.path = dir_ / "config.json";
    for (std::size_t i = 0; i < phones; ++i)
        config.trusted.push_back({phone(i).device_id, "Phone " + std::to_string(i), hash_token(phone(i).token), 0});
    if (!config.save()) throw std::runtime_error("saving the test configuration");
    auto injector = input::spawn_with([gate = injector_gate, done = injected] {
        return std::make_unique<GatedBackend>(gate, done);
    });
    if (!injector) throw std::runtime_error(injector.error().to_string());
    injector_.emplace(std::move(*injector));
    shared = std::make_shared<Shared>(std::move(config), PairingState::make(), injector_->sender,
                                      BroadcastSender<AppInfo>(focus_capacity), BroadcastSender<Clip>(clipboard_capacity),
                                      false, false, desktop);
    shared->strangers.limits = limits;
    runtime_ = std::make_unique<Runtime>(2);
    auto* runtime = runtime_.get();
    asio::co_spawn(runtime->executor(), run(shared, [runtime] { return runtime->next_executor(); }),
                   [](std::exception_ptr, Error) {});
    runtime->start();
    wait_until_listening(port_);
}

ServerHarness::~ServerHarness() {
    // Whatever still waits at a gate goes on, so that every thread can end.
    desktop_gate->open();
    injector_gate->open();
    prompt_gate->open();
    // The injector's and the pools' last jobs hand their results to the loops: they finish
    // before the loops go.
    injector_.reset();
    shared->blocking.join();
    shared->long_work.join();
    runtime_.reset();
    shared.reset();
}

std::unique_ptr<TestPhone> TestPhone::connect(std::uint16_t port, const std::string& source) {
    auto phone = std::make_unique<TestPhone>();
    auto& socket = phone->ws_.next_layer();
    socket.open(tcp::v4());
    socket.bind({asio::ip::make_address(source), 0});
    socket.connect({asio::ip::address_v4::loopback(), port});
    phone->ws_.handshake("127.0.0.1", "/");
    return phone;
}

TestPhone::~TestPhone() {
    boost::system::error_code ignored;
    ws_.next_layer().close(ignored);
    if (!reading_) return;
    io_.restart();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done_ && std::chrono::steady_clock::now() < deadline) {
        io_.run_one_until(deadline);
        if (io_.stopped()) io_.restart();
    }
}

void TestPhone::send(const std::string& text) {
    ws_.text(true);
    boost::system::error_code ec;
    ws_.write(asio::buffer(text), ec);
    if (ec) closed_ = true;
}

void TestPhone::hello(const std::string& device_id, const std::string& token) {
    std::string msg = R"({"t":"hello","proto":1,"device_id":")" + device_id + R"(","device_name":"Test phone")";
    if (!token.empty()) msg += R"(,"token":")" + token + "\"";
    send(msg + "}");
}

std::optional<std::string> TestPhone::read(std::chrono::milliseconds limit) {
    if (closed_) return std::nullopt;
    // One read stays outstanding across calls: a read given up on is taken up by the next call,
    // since a cancelled read would leave the stream unusable.
    if (!reading_) {
        reading_ = true;
        done_.reset();
        ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) { done_ = ec; });
    }
    io_.restart();
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done_ && std::chrono::steady_clock::now() < deadline) {
        io_.run_one_until(deadline);
        if (io_.stopped()) io_.restart();
    }
    if (!done_) return std::nullopt;
    reading_ = false;
    if (*done_) {
        closed_ = true;
        return std::nullopt;
    }
    auto text = beast::buffers_to_string(buffer_.data());
    buffer_.clear();
    return text;
}

std::vector<std::string> TestPhone::read_until_closed(std::chrono::milliseconds limit) {
    std::vector<std::string> got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!closed_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0)) break;
        if (auto msg = read(left)) got.push_back(std::move(*msg));
    }
    return got;
}

} // namespace corvane::testing_support
