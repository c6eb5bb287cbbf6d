#include "macros/macros.hpp"

#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <limits>
#include <thread>
#include <utility>

namespace corvane::macros {
namespace {

namespace asio = boost::asio;
using server_msg::Ack;
using server_msg::MacroProgress;
using server_msg::Nack;

// Media keys pressed through the desktop, by act.
class MediaDesktop : public UnavailableDesktop {
public:
    MediaDesktop() : UnavailableDesktop("in this test") {}
    Result<void> media(const std::string& act) override {
        if (act != "play_pause") return Error("unknown media action: \"" + act + "\"");
        acts.push_back(act);
        return ok();
    }
    Result<void> mute_toggle() override {
        acts.push_back("mute");
        return ok();
    }
    // Accepts every act and returns a volume, so a Volume message would have a value to carry;
    // that gives its absence in the media test a meaning.
    Result<std::int64_t> step_volume(const std::string& act, std::optional<std::int64_t>) override {
        acts.push_back(act);
        return 50;
    }
    std::vector<std::string> acts;
};

// How the stand-in injector answers each request.
enum class Injector { answers_ok, answers_error, drops_reply, never_takes, closed };

class MacroRig {
public:
    explicit MacroRig(Injector behaviour = Injector::answers_ok) {
        if (behaviour == Injector::closed) queue_.sender.close();
        // With no consumer thread, an open queue leaves a request unanswered until the time limit,
        // whereas a closed one cannot take it at all.
        if (behaviour == Injector::never_takes || behaviour == Injector::closed) return;
        consumer_ = std::thread([this, behaviour] {
            while (auto request = queue_.receiver.receive()) {
                // Recorded before the reply goes out, so the entry is in place when the step
                // waiting for that reply ends. With drops_reply neither branch sends, and the
                // request is destroyed unanswered at the end of the iteration.
                taken.push_back(request->cmd);
                if (behaviour == Injector::answers_ok) std::move(*request->reply).send(ok());
                if (behaviour == Injector::answers_error) std::move(*request->reply).send(Error("SendInput failed"));
            }
        });
    }
    ~MacroRig() {
        // Closing comes first: the consumer leaves its loop only when receive() gives nothing, so
        // joining it with the queue still open would wait forever.
        queue_.sender.close();
        if (consumer_.joinable()) consumer_.join();
    }

    MacroContext context(bool dry_run, bool allow_shell = false) {
        return MacroContext{queue_.sender, [this](ServerMsg msg) { return answer(std::move(msg)); },
                            allow_shell, dry_run, desktop, pool_, long_pool_, std::chrono::milliseconds(100)};
    }

    // Runs the macro to its end and gives every message it sent.
    std::vector<ServerMsg> run(std::vector<MacroStep> steps, MacroContext ctx) {
        asio::co_spawn(io_, macros::run("m", std::move(steps), std::move(ctx), 7), asio::detached);
        io_.run();
        io_.restart();
        return std::exchange(sent_, {});
    }

    std::shared_ptr<MediaDesktop> desktop = std::make_shared<MediaDesktop>();
    std::vector<input::InputCmd> taken; // read after the run

private:
    asio::awaitable<void> answer(ServerMsg msg) {
        sent_.push_back(std::move(msg));
        co_return;
    }

    asio::io_context io_;
    std::vector<ServerMsg> sent_; // the run's answers, in order
    input::InjectorQueue queue_{8};
    std::thread consumer_;
    std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>(2); // joined before `io_` goes
    std::shared_ptr<BlockingPool> long_pool_ = std::make_shared<BlockingPool>(2);
};

// The 7 is the id that run() passes in. Steps count from 0 here but from 1 in error texts, so a
// failure of step 0 reads "step 1".
ServerMsg running(std::uint64_t step, std::uint64_t total) { return MacroProgress{7, step, total, "running"}; }
ServerMsg done(std::uint64_t step, std::uint64_t total) { return MacroProgress{7, step, total, "done"}; }
ServerMsg failed(std::uint64_t step, std::uint64_t total) { return MacroProgress{7, step, total, "failed"}; }

TEST(MacroRun, ReportsEachStepInOrderAndEndsWithOneAnswer) {
    MacroRig rig;
    EXPECT_THAT(rig.run({}, rig.context(true)), testing::ElementsAre(ServerMsg(Ack{7})));

    std::vector<MacroStep> two = {macro_step::Delay{0}, macro_step::Shortcut{{"ctrl"}, "c"}};
    EXPECT_THAT(rig.run(two, rig.context(true)),
                testing::ElementsAre(running(0, 2), done(0, 2), running(1, 2), done(1, 2), ServerMsg(Ack{7})));
    ASSERT_EQ(rig.taken.size(), 1u); // keyboard steps reach the injector in dry run too
    auto* combo = std::get_if<input::Combo>(&rig.taken[0]);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->mods, std::vector<std::string>{"ctrl"});
    EXPECT_EQ(combo->key, "c");
}

TEST(MacroRun, AFailedStepEndsTheRunWithItsNumberKindAndError) {
    MacroRig rig;
    // The address has no "://", which fails the step even in dry run. The text step behind it is
    // not reached and leaves no progress message.
    std::vector<MacroStep> steps = {macro_step::Url{"mailto:\"x\""}, macro_step::Text{"never typed"}};
    EXPECT_THAT(rig.run(steps, rig.context(true)),
                testing::ElementsAre(running(0, 2), failed(0, 2),
                                     ServerMsg(Nack{7, "macro_step_url", R"(step 1 (url): not a URL: "mailto:\"x\"")"})));
    EXPECT_TRUE(rig.taken.empty());
}

TEST(MacroRun, StepsThatTouchTheDesktopAreOnlyLoggedInDryRun) {
    MacroRig rig;
    // A real run would give itself away: exit 1 would end in a Nack, and mute would be entered in
    // acts.
    std::vector<MacroStep> steps = {macro_step::Url{"a://b"}, macro_step::App{"notepad & calc"},
                                    macro_step::Media{"mute", std::nullopt}, macro_step::Shell{"exit 1"}};
    auto sent = rig.run(steps, rig.context(true, true));
    EXPECT_EQ(sent.back(), ServerMsg(Ack{7}));
    EXPECT_TRUE(rig.desktop->acts.empty());
}

TEST(MacroRun, ShellStepsNeedTheServersPermissionEvenInDryRun) {
    MacroRig rig;
    for (bool dry_run : {true, false}) {
        auto sent = rig.run({macro_step::Shell{"exit 0"}}, rig.context(dry_run, false));
        EXPECT_EQ(sent.back(), ServerMsg(Nack{7, "macro_step_shell",
                                              "step 1 (shell): shell steps are disabled on this server (start it "
                                              "with --allow-shell)"}));
    }
}

TEST(MacroRun, MediaStepsPressThroughTheDesktopWithoutAVolumeAnswer) {
    MacroRig rig;
    // A vol_set without a level still reaches step_volume and passes; the unknown act is refused
    // by media(), so three acts are recorded before step 4 fails.
    std::vector<MacroStep> steps = {macro_step::Media{"mute", std::nullopt}, macro_step::Media{"vol_set", std::nullopt},
                                    macro_step::Media{"play_pause", std::nullopt}, macro_step::Media{"louder", 3}};
    auto sent = rig.run(steps, rig.context(false));
    EXPECT_THAT(rig.desktop->acts, testing::ElementsAre("mute", "vol_set", "play_pause"));
    EXPECT_EQ(sent.back(), ServerMsg(Nack{7, "macro_step_media", R"(step 4 (media): unknown media action: "louder")"}));
    for (const auto& msg : sent) EXPECT_FALSE(std::holds_alternative<server_msg::Volume>(msg));
}

TEST(MacroRun, KeyboardStepsFailWithTheInjectorsTrouble) {
    struct Case {
        Injector injector;
        const char* error;
    };
    const Case cases[] = {
        {Injector::answers_error, "SendInput failed"},
        {Injector::drops_reply, "injector dropped the request"},
        {Injector::never_takes, "injector timed out"}, // the rig's limit is 100 ms
        {Injector::closed, "injector unavailable"},
    };
    for (const auto& c : cases) {
        MacroRig rig(c.injector);
        auto sent = rig.run({macro_step::Text{"hi"}}, rig.context(false));
        EXPECT_EQ(sent.back(), ServerMsg(Nack{7, "macro_step_text", std::string("step 1 (text): ") + c.error}));
    }
}

TEST(MacroSteps, DelaysAreCappedAtAMinute) {
    // The cap has to apply to the unsigned value: converted to a signed count first, the largest
    // uint64 would become -1 and slip under the limit.
    const std::pair<std::uint64_t, std::int64_t> cases[] = {
        {0, 0}, {1, 1}, {60'000, 60'000}, {60'001, 60'000}, {90'000, 60'000},
        {std::numeric_limits<std::uint64_t>::max(), 60'000}};
    for (auto [ms, expected] : cases) EXPECT_EQ(capped_delay(ms).count(), expected) << ms;
}

TEST(MacroSteps, AUrlIsAnythingHoldingASchemeSeparator) {
    // The separator alone decides: "://" passes with nothing around it, while "http:/x" lacks the
    // second slash.
    for (const char* url : {"http://x", "https://x/y?a=1&b=2", "a://b", "://"}) EXPECT_TRUE(is_url(url)) << url;
    for (const char* url : {"mailto:x", "x", "", "http:/x", "c:\\windows"}) EXPECT_FALSE(is_url(url)) << url;
}

TEST(MacroSteps, AFailedShellCommandShowsTheTrimmedStartOfItsErrorOutput) {
    // Trimming comes before the cut, and the cut counts characters: 150 a's, one two-byte é and 49
    // b's are 200 characters in 201 bytes. Counting bytes would keep only 48 b's.
    std::string long_text = "  \n" + std::string(150, 'a') + "\xC3\xA9" + std::string(348, 'b') + "\n\t";
    EXPECT_EQ(shell_failure(2, long_text).to_string(), "exit 2: " + std::string(150, 'a') + "\xC3\xA9" + std::string(49, 'b'));
    EXPECT_EQ(shell_failure(-1073741510, "  denied \xFF  ").to_string(), "exit -1073741510: denied \xEF\xBF\xBD");
    EXPECT_EQ(shell_failure(1, " \r\n").to_string(), "exit 1: ");
}

#ifndef _WIN32
// The Linux interpreter, for real: standard error is kept, the home folder is the working one.
TEST(MacroShell, RunsInTheHomeFolderAndKeepsItsErrorOutput) {
    testing_support::TempDir home;
    const char* old_home = std::getenv("HOME");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    std::string saved = old_home ? old_home : "";
    setenv("HOME", home.path().c_str(), 1);
    MacroRig rig;
    auto sent = rig.run({macro_step::Shell{"echo ignored; pwd >&2; exit 3"}}, rig.context(false, true));
    // The first step passes, so the error names step 2. Its 100000 bytes are more than a Linux
    // pipe holds by default: a reader that waited for the exit first would leave the command
    // blocked on writing.
    auto failed_in_home = rig.run({macro_step::Shell{"exit 0"}, macro_step::Shell{"head -c 100000 /dev/zero | tr '\\0' e >&2; exit 2"}},
                                  rig.context(false, true));
    if (old_home) setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(sent.back(), ServerMsg(Nack{7, "macro_step_shell", "step 1 (shell): exit 3: " + home.path().string()}));
    EXPECT_EQ(failed_in_home.back(),
              ServerMsg(Nack{7, "macro_step_shell", "step 2 (shell): exit 2: " + std::string(200, 'e')}));
}
#endif

} // namespace
} // namespace corvane::macros
