#include "desktop/zenity_dialog.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvane::zenity_dialog {
namespace {

// Only the statuses set for zenity count as answers: its own default for No (1) is also what it
// gives when the display cannot be opened, and a signal shows as 128 and more.
TEST(ZenityDialogTest, OnlyTheStatusesSetForItAreAnswers) {
    struct Case {
        std::optional<std::uint32_t> status;
        Answer answer;
    };
    for (auto [status, answer] : {Case{yes_status, Answer::Yes}, Case{no_status, Answer::No},
                                  Case{closed_status, Answer::Closed}, Case{0, Answer::NoAnswer},
                                  Case{1, Answer::NoAnswer}, Case{5, Answer::NoAnswer}, Case{255, Answer::NoAnswer},
                                  Case{128 + 9, Answer::NoAnswer}, Case{std::nullopt, Answer::NoAnswer}})
        EXPECT_EQ(answer_of(status), answer) << status.value_or(-1);
}

TEST(ZenityDialogTest, TheUsersOwnExitStatusSettingsAreReplaced) {
    auto env = environment({"HOME=/home/a", "ZENITY_OK=1", "DIALOG_OK=0", "DIALOG_ESC=11", "ZENITY_CANCEL=10",
                            "DISPLAY=:3", "MY_ZENITY_OK=x"});
    EXPECT_EQ(env, (std::vector<std::string>{"HOME=/home/a", "DISPLAY=:3", "MY_ZENITY_OK=x", "ZENITY_OK=10",
                                             "ZENITY_CANCEL=11", "ZENITY_ESC=12", "ZENITY_EXTRA=12"}));
}

// The text is shown as it stands and stays the value of its option whatever it begins with.
TEST(ZenityDialogTest, TextsArePlainValuesOfTheirOptions) {
    for (std::string text : {"<b>Anna</b> & Co", "--help", "-x", "a\nb"}) {
        auto question = question_args("Corvane", text, false);
        EXPECT_EQ(question, (std::vector<std::string>{"--question", "--title=Corvane", "--text=" + text, "--no-markup",
                                                      "--ok-label=Yes", "--cancel-label=No"}));
        auto notice = notice_args("Corvane", text);
        EXPECT_NE(std::find(notice.begin(), notice.end(), "--text=" + text), notice.end());
        EXPECT_NE(std::find(notice.begin(), notice.end(), "--no-markup"), notice.end());
    }
    EXPECT_EQ(question_args("T", "x", true).back(), "--extra-button=Cancel");
}

// Return or space pressed into a question whose default is No must not say Yes.
TEST(ZenityDialogTest, DefaultNoPutsTheFocusOnNo) {
    auto count = [](const std::vector<std::string>& args) { return std::count(args.begin(), args.end(), "--default-cancel"); };
    EXPECT_EQ(count(question_args("T", "x", false, Default::No)), 1);
    EXPECT_EQ(count(question_args("T", "x", true, Default::No)), 1);
    EXPECT_EQ(count(question_args("T", "x", false, Default::Yes)), 0);
    EXPECT_EQ(count(question_args("T", "x", false)), 0);
}

} // namespace
} // namespace corvane::zenity_dialog
