#include "input/gate.hpp"

#include <gtest/gtest.h>

#include <map>

namespace corvane::input {
namespace {

TEST(InputGate, EachForegroundCaseHasItsAnswer) {
    struct Case {
        const char* what;
        bool users_desktop;
        std::uintptr_t window;
        bool higher;
        Reach reach;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"a window of the same level", true, 0x10, false, Reach::reachable},
             {"an administrator's window (or one whose token cannot be opened)", true, 0x10, true, Reach::elevated},
             {"no window in front", true, 0, false, Reach::reachable},
             {"the secure desktop or the lock screen", false, 0, false, Reach::secure_desktop},
             {"the secure desktop, a window still named in front", false, 0x10, true, Reach::secure_desktop},
         })
        EXPECT_EQ(judge(c.users_desktop, c.window, {c.higher, "x"}), c.reach) << c.what;
    EXPECT_EQ(refusal_text(Reach::reachable), std::nullopt);
    EXPECT_EQ(refusal_text(Reach::elevated), "the window in front runs as administrator, so input cannot reach it");
    EXPECT_EQ(refusal_text(Reach::secure_desktop), "the computer is locked or shows a security prompt");
    EXPECT_EQ(elevated_notice("Taskmgr"), "Corvane cannot control Taskmgr: it runs as administrator");
}

// A desktop whose foreground window and input desktop the test sets; it counts every question.
struct FakeForeground final : ForegroundProbe {
    struct State {
        std::uintptr_t window = 0;
        bool users_desktop = true;
        std::map<std::uintptr_t, WindowFacts> windows;
        int calls = 0;
        int examined = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::uintptr_t foreground_window() override { return ++state->calls, state->window; }
    bool on_users_desktop() override { return ++state->calls, state->users_desktop; }
    WindowFacts examine(std::uintptr_t window) override {
        ++state->calls;
        ++state->examined;
        return state->windows[window];
    }
};

// Counts what reaches the real injector.
struct CountingBackend final : Backend {
    std::shared_ptr<int> executed = std::make_shared<int>(0);
    Result<void> exec(const InputCmd&) override { return ++*executed, ok(); }
    std::optional<std::string> counters() const override { return std::nullopt; }
};

struct GateFixture : ::testing::Test {
    FakeForeground* fake = new FakeForeground;
    std::shared_ptr<FakeForeground::State> desk = fake->state;
    std::shared_ptr<InputGate> gate = std::make_shared<InputGate>(std::unique_ptr<ForegroundProbe>(fake));
    std::vector<std::string> notices;
    CountingBackend* inner = new CountingBackend;
    std::shared_ptr<int> executed = inner->executed;
    std::unique_ptr<Backend> backend = gated(std::unique_ptr<Backend>(inner), gate);

    void SetUp() override {
        desk->windows[1] = {false, "notepad"};
        desk->windows[2] = {true, "Taskmgr"};
        desk->windows[3] = {true, "cmd"};
        gate->set_notice_sink([this](const std::string& app) { notices.push_back(app); });
    }
};

TEST_F(GateFixture, ARefusedCommandFailsInWordsAndNeverReachesTheInjector) {
    desk->window = 1;
    EXPECT_TRUE(backend->exec(Click{}).has_value());
    desk->window = 2;
    auto refused = backend->exec(Click{});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), elevated_refusal);
    desk->window = 1;
    desk->users_desktop = false;
    auto locked = backend->exec(Text{"hello"});
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(locked.error().to_string(), secure_desktop_refusal);
    EXPECT_EQ(*executed, 1);
}

TEST_F(GateFixture, MotionReadsOnlyTheKeptAnswerAndIsDroppedWhileRefused) {
    desk->window = 2;
    gate->refresh(); // the focus poller
    int calls = desk->calls;
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(backend->exec(MoveRel{1, 1}).has_value());
        EXPECT_TRUE(backend->exec(Scroll{0, 1}).has_value());
    }
    EXPECT_EQ(*executed, 0) << "dropped without work";
    EXPECT_EQ(desk->calls, calls) << "no system call per motion record";
    desk->window = 1;
    gate->refresh();
    EXPECT_TRUE(backend->exec(MoveRel{1, 1}).has_value());
    EXPECT_EQ(*executed, 1);
}

TEST_F(GateFixture, EachWindowIsExaminedOnceAndNoticedOnce) {
    desk->window = 2;
    for (int i = 0; i < 3; ++i) {
        gate->refresh();
        (void)backend->exec(Click{});
        (void)backend->exec(MoveRel{1, 0});
    }
    EXPECT_EQ(desk->examined, 1) << "kept per foreground window";
    desk->window = 3;
    gate->refresh();
    (void)backend->exec(MoveRel{1, 0}); // motion alone gives the notice too
    desk->window = 2;
    (void)backend->exec(Click{});
    desk->window = 1;
    (void)backend->exec(Click{});
    EXPECT_EQ(notices, (std::vector<std::string>{"Taskmgr", "cmd"}));
}

TEST_F(GateFixture, AWindowThatIsNotRefusedIsNeverNoticed) {
    desk->window = 1;
    desk->users_desktop = false;
    gate->refresh();
    (void)backend->exec(MoveRel{1, 0});
    (void)backend->exec(Click{});
    EXPECT_TRUE(notices.empty()) << "a locked computer has nobody at it to tell";
}

} // namespace
} // namespace corvane::input
