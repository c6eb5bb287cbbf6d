/*
 * Pins down the exact text of error reports, whose layout depends on the number of causes, and how
 * context is added to a failed result.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ErrorTest, ReportWithoutCause) {
    EXPECT_EQ(Error("boom").report(), "Error: boom\n");
}

TEST(ErrorTest, ReportWithOneCauseIsIndented) {
    auto e = Error("Address in use").context("binding 0.0.0.0:1978");
    EXPECT_EQ(e.to_string(), "binding 0.0.0.0:1978: Address in use");
    EXPECT_EQ(e.report(), "Error: binding 0.0.0.0:1978\n\nCaused by:\n    Address in use\n");
}

TEST(ErrorTest, ReportWithSeveralCausesIsIndexed) {
    // Each context call wraps what is there, so the last one added, "a", heads the report and the
    // original error, "c", comes last.
    auto e = Error("c").context("b").context("a");
    EXPECT_EQ(e.report(), "Error: a\n\nCaused by:\n    0: b\n    1: c\n");
}

TEST(ErrorTest, WithContextLeavesSuccessAlone) {
    Result<int> good = 5;
    EXPECT_EQ(*with_context(good, "outer"), 5);
    Result<int> bad = Error("inner");
    EXPECT_EQ(with_context(bad, "outer").error().to_string(), "outer: inner");
}

} // namespace
} // namespace corvane
