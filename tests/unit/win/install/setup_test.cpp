/*
 * Checks same_path against a table of path pairs: spelling differences that Windows ignores must
 * match, while another file name, drive or trailing separator must not.
 */
#include "win/install/setup.hpp"

#include "base/text.hpp"

#include <gtest/gtest.h>

namespace corvane::win::setup {
namespace {

TEST(SetupTest, SamePathIgnoresLetterCaseAndSlashes) {
    struct Case {
        std::wstring a, b;
        bool same;
    };
    for (const auto& [a, b, same] : std::initializer_list<Case>{
             {L"C:\\Users\\Anna\\AppData\\Local\\Corvane\\Corvane.exe", L"c:/users/ANNA/appdata/local/corvane/CORVANE.EXE", true},
             {L"C:\\Users\\\u00c9lodie\\Corvane.exe", L"C:\\Users\\\u00e9lodie\\corvane.exe", true},
             {L"C:\\Users\\Anna\\Corvane.exe", L"C:\\Users\\Anna\\Corvane.old.exe", false},
             {L"C:\\Users\\Anna\\Corvane.exe", L"D:\\Users\\Anna\\Corvane.exe", false},
             {L"C:\\Users\\Anna\\Corvane.exe", L"C:\\Users\\Anna\\Corvane.exe\\", false},
         }) {
        EXPECT_EQ(same_path(a, b), same) << path_to_utf8(a) << " / "
                                         << path_to_utf8(b);
    }
}

} // namespace
} // namespace corvane::win::setup
