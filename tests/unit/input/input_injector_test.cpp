/*
 * Runs the injector loop against small test backends and checks what reaches the backend, the
 * requester and the log. A test queues an InputRequest, run_injector takes it out and calls exec,
 * and the result returns through the reply channel if the request carries one. Closing the sender
 * ends the loop once the queued work is done, so tests finish the loop before they read what was
 * recorded. The other tests cover the dry-run counters, the spawned thread and real mode without a
 * display.
 */
#include "input/injector.hpp"

#include "support/log_capture.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace corvane::input {
namespace {

namespace asio = boost::asio;
using corvane::testing::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Records what it was asked to do and refuses every Combo, as the real injector refuses
// unknown keys.
class RecordingBackend final : public Backend {
public:
    explicit RecordingBackend(std::vector<std::string>& done) : done_(done) {}
    Result<void> exec(const InputCmd& cmd) override {
        // Recorded before the refusal, so failed commands are listed too: two combos and one click
        // leave three entries.
        done_.push_back(debug_form(cmd));
        if (auto* combo = std::get_if<Combo>(&cmd)) return Error("no key known for \"" + combo->key + "\"");
        return ok();
    }
    // Without counters the loop logs nothing at shutdown, which the tests that compare the whole
    // injector log rely on.
    std::optional<std::string> counters() const override { return std::nullopt; }

private:
    // Owned by the test and written on the loop's thread without a lock, so read it only after
    // that thread has been joined.
    std::vector<std::string>& done_;
};

// Runs the injector loop on a thread of its own that the test can join.
class InjectorLoop {
public:
    // The thread keeps a reference to the backend, so the backend must outlive this object.
    explicit InjectorLoop(Backend& backend) : thread_([this, &backend] { run_injector(queue_.receiver, backend); }) {}
    ~InjectorLoop() { finish(); }
    InjectorSender& sender() { return queue_.sender; }
    // Closing comes first, as the loop would otherwise wait for more work and the join would not
    // return. A test may call this before the destructor does: after the first join the thread is
    // no longer joinable.
    void finish() {
        queue_.sender.close();
        if (thread_.joinable()) thread_.join();
    }

private:
    // Must stay above thread_. Members are built in order of declaration, and the new thread uses
    // the queue at once.
    InjectorQueue queue_;
    std::thread thread_;
};

// Sends one command on an io_context of its own and blocks the caller until the reply is in. run()
// returns when the coroutine has ended, so get() does not wait; it hands over the outcome or
// rethrows what the coroutine threw.
ReplyOutcome send_and_wait(InjectorSender& tx, InputCmd cmd) {
    asio::io_context io;
    auto done = asio::co_spawn(io, [&tx, cmd]() -> asio::awaitable<ReplyOutcome> {
        auto [reply, receiver] = ReplyChannel::make();
        auto sent = co_await tx.send(InputRequest(std::move(reply), cmd));
        EXPECT_TRUE(sent);
        // The limit turns a lost reply into a failed check on the status instead of a test that
        // hangs.
        co_return co_await receiver.wait_for(std::chrono::seconds(30));
    }, asio::use_future);
    io.run();
    return done.get();
}

TEST(DryRun, CountsEachKindOfCommand) {
    DryRun dry;
    // Both moves count as moves, Click and Button as clicks, Text and Combo as keys: 2, 1, 2 and
    // 2. The text of 50 characters counts once.
    const InputCmd commands[] = {MoveRel{1, 1}, MoveAbs{0.5, 0.5}, Scroll{0, 1}, Click{Btn::L},
                                 Button{Btn::R, Dir::Down}, Text{std::string(50, 'x')}, Combo{{"ctrl"}, "c"}};
    for (const auto& cmd : commands) EXPECT_TRUE(dry.exec(cmd));
    EXPECT_EQ(dry.counters(), "moves=2 scrolls=1 clicks=2 keys=2");
}

TEST(DryRun, ReportsOncePerHundredCommands) {
    LogCapture capture;
    DryRun dry;
    const InputCmd kinds[] = {MoveRel{1, 0}, Scroll{1, 0}, Button{Btn::L, Dir::Up}, Text{"hi"}, MoveAbs{0, 0}};
    // 199 commands pass one multiple of 100. By the 100th, each of the five kinds has run 20
    // times, and the two kinds of move together make 40.
    for (int i = 0; i < 199; ++i) ASSERT_TRUE(dry.exec(kinds[i % 5]));
    EXPECT_THAT(LogCapture::matching(capture.lines(), "dry-run"),
                ElementsAre(" INFO corvane_server::input: dry-run counters=\"moves=40 scrolls=20 clicks=20 keys=20\""));
}

TEST(Injector, FailureGoesToRequesterAndLogOnce) {
    std::vector<std::string> done;
    RecordingBackend backend(done);
    LogCapture capture;
    {
        InjectorLoop loop(backend);
        auto failed = send_and_wait(loop.sender(), Combo{{"ctrl", "shift"}, "F5"});
        ASSERT_EQ(failed.status, ReplyStatus::answered);
        EXPECT_EQ(failed.result.error().to_string(), "no key known for \"F5\"");
        auto fine = send_and_wait(loop.sender(), Click{Btn::M});
        ASSERT_EQ(fine.status, ReplyStatus::answered);
        EXPECT_TRUE(fine.result);
        // Without a reply the failure is only logged.
        ASSERT_TRUE(loop.sender().try_send(InputRequest(Combo{{}, "Enter"})));
        // Nothing waits for the request without a reply, so only the join ensures that its log
        // line is written before the log is read.
        loop.finish();
    }
    EXPECT_THAT(LogCapture::matching(capture.lines(), "corvane_server::input"),
                ElementsAre(R"( WARN corvane_server::input: injection failed: no key known for "F5" cmd="Combo { mods: [\"ctrl\", \"shift\"], key: \"F5\" }")",
                            R"( WARN corvane_server::input: injection failed: no key known for "Enter" cmd="Combo { mods: [], key: \"Enter\" }")"));
    EXPECT_EQ(done.size(), 3u);
}

TEST(Injector, RunsCommandEvenWhenRequesterLeft) {
    std::vector<std::string> done;
    RecordingBackend backend(done);
    InjectorLoop loop(backend);
    // The receiver is destroyed before the request is sent, so the result has nowhere to go. The
    // command must run all the same.
    auto [reply, receiver] = ReplyChannel::make();
    { auto gone = std::move(receiver); }
    ASSERT_TRUE(loop.sender().try_send(InputRequest(std::move(reply), Text{"still typed"})));
    loop.finish();
    EXPECT_THAT(done, ElementsAre(R"(Text { text: "still typed" })"));
}

TEST(Injector, ExecutesInQueueOrder) {
    std::vector<std::string> done;
    RecordingBackend backend(done);
    InjectorQueue queue(16);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue.sender.try_send(InputRequest(MoveRel{i, -i})));
    // With the sender closed, run_injector works through the ten requests and returns, so it can
    // run on the test's own thread.
    queue.sender.close();
    run_injector(queue.receiver, backend);
    ASSERT_EQ(done.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(done[i], debug_form(MoveRel{i, -i}));
}

TEST(Injector, ShutdownReportsCountersOnlyWhenBackendKeepsThem) {
    LogCapture capture;
    {
        DryRun dry;
        // Declared after dry and so destroyed before it: the thread is joined while its backend
        // still exists, and the shutdown line is logged by the end of the scope.
        InjectorLoop loop(dry);
    }
    {
        std::vector<std::string> done;
        RecordingBackend real(done);
        InjectorLoop loop(real);
    }
    EXPECT_THAT(LogCapture::matching(capture.lines(), "corvane_server::input"),
                ElementsAre(" INFO corvane_server::input: injector shutting down; moves=0 scrolls=0 clicks=0 keys=0"));
}

// Throws on the first text it is given, as a backend with a fault might.
class ThrowingBackend final : public Backend {
public:
    Result<void> exec(const InputCmd& cmd) override {
        if (std::holds_alternative<Text>(cmd)) throw std::runtime_error("layout table missing");
        return ok();
    }
    std::optional<std::string> counters() const override { return std::nullopt; }
};

// The second command shows that the loop is still running. An exception that left the thread's
// function would end the whole process through std::terminate.
TEST(Injector, ABackendThatThrowsFailsThatRequestAndGoesOn) {
    ThrowingBackend throwing;
    InjectorLoop loop(throwing);
    auto failed = send_and_wait(loop.sender(), Text{"x"});
    ASSERT_EQ(failed.status, ReplyStatus::answered);
    ASSERT_FALSE(failed.result);
    EXPECT_EQ(failed.result.error().to_string(), "the input backend failed: layout table missing");
    auto next = send_and_wait(loop.sender(), Click{Btn::L});
    ASSERT_EQ(next.status, ReplyStatus::answered);
    EXPECT_TRUE(next.result);
}

TEST(Injector, SpawnedDryRunThreadAnswersEveryRequest) {
    auto spawned = spawn(true);
    ASSERT_TRUE(spawned);
    auto tx = spawned->sender;
    for (InputCmd cmd : {InputCmd{MoveAbs{0.5, 0.5}}, InputCmd{Combo{{"ctrl"}, "c"}}, InputCmd{Text{"x"}}}) {
        auto outcome = send_and_wait(tx, cmd);
        ASSERT_EQ(outcome.status, ReplyStatus::answered);
        EXPECT_TRUE(outcome.result);
    }
#ifdef __linux__
    // The thread, which has answered by now, carries its name for process viewers.
    bool named = false;
    // Linux lists each thread of the process here, with its name in comm. Names are limited to 15
    // characters, and "input-injector" has 14.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        named = named || name == "input-injector";
    }
    EXPECT_TRUE(named);
#endif
}

TEST(Injector, RealModeWithoutADisplayRefusesPlainly) {
#ifdef _WIN32
    GTEST_SKIP() << "real mode injects on Windows; covered by the end-to-end tests";
#else
    // Without a display, whatever display the test run itself has.
    std::optional<std::string> display;
    // Copied to a string, because the pointer from getenv may not outlast the unsetenv.
    if (const char* set = std::getenv("DISPLAY")) display = set;
    unsetenv("DISPLAY");
    // Made while DISPLAY is unset. The variable is restored before the first ASSERT, so a failure
    // here cannot change the environment of later tests.
    auto backend = make_backend(false);
    if (display) setenv("DISPLAY", display->c_str(), 1);
    // The missing display shows up in the result of exec, not in make_backend, which still returns
    // a backend.
    auto clicked = backend->exec(Click{Btn::L});
    ASSERT_FALSE(clicked);
    EXPECT_EQ(clicked.error().to_string(), "input injection is not available on this platform");
    EXPECT_EQ(backend->counters(), std::nullopt);
    EXPECT_EQ(make_backend(true)->counters(), "moves=0 scrolls=0 clicks=0 keys=0");
#endif
}

} // namespace
} // namespace corvane::input
