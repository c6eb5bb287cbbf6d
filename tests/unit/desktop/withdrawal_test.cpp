#include "desktop/withdrawal.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The prompt is closed once when the phone goes, at once if it went before the prompt showed,
// and never after the prompt is gone (its closer may name a process id that is reused by then).
TEST(WithdrawalTest, ClosesTheShowingPromptOnceAndNeverAfterItIsGone) {
    struct Case {
        const char* what;
        bool withdraw_before_showing;
        bool withdraw_while_showing;
        bool withdraw_after_gone;
        int closes;
    };
    for (const auto& c : {Case{"stays", false, false, false, 0}, Case{"leaves while shown", false, true, false, 1},
                          Case{"left before it showed", true, false, false, 1},
                          Case{"leaves twice", true, true, false, 1}, Case{"leaves after the answer", false, false, true, 0}}) {
        Withdrawal w;
        int closes = 0;
        if (c.withdraw_before_showing) w.withdraw();
        w.set_closer([&] { ++closes; });
        if (c.withdraw_while_showing) w.withdraw();
        w.clear_closer();
        if (c.withdraw_after_gone) w.withdraw();
        EXPECT_EQ(closes, c.closes) << c.what;
        EXPECT_EQ(w.withdrawn(), c.withdraw_before_showing || c.withdraw_while_showing || c.withdraw_after_gone) << c.what;
    }
}

} // namespace
} // namespace corvane
