// A Wayland window's app id named after the program its desktop entry starts, for real: entries
// in a data folder of the test's own, programs on its PATH.
#include "linux/desktop/app_ids.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace corvane::app_ids {
namespace {

namespace fs = std::filesystem;

class AppIds : public testing::Test {
protected:
    void SetUp() override {
        set("XDG_DATA_HOME", (tmp / "data").string());
        set("XDG_DATA_DIRS", (tmp / "system").string());
        set("PATH", (tmp / "bin").string());
        program("editor");
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }
    void program(const std::string& name) {
        tmp.write(tmp / "bin" / name, "#!/bin/sh\n");
        fs::permissions(tmp / "bin" / name, fs::perms::owner_all);
    }
    void entry(const fs::path& folder, const std::string& id, const std::string& exec) {
        tmp.write(folder / "applications" / (id + ".desktop"), "[Desktop Entry]\nType=Application\nExec=" + exec + "\n");
    }

    testing_support::TempDir tmp;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(AppIds, AnEntrysProgramNamesTheApplicationAsX11WouldName) {
    std::string editor = (tmp / "bin" / "editor").string();
    entry(tmp / "data", "org.example.Editor", "editor --new-window %U");
    entry(tmp / "system", "settings", "env GDK_BACKEND=wayland -u LANG editor");
    entry(tmp / "system", "lowered", "editor");
    entry(tmp / "data", "quoted", "\"" + editor + "\" %f");
    struct Case {
        std::string app_id;
        std::optional<AppInfo> app;
    } cases[] = {
        {"org.example.Editor", AppInfo{"editor", editor}},
        {"settings", AppInfo{"editor", editor}},   // past env and its settings
        {"Lowered", AppInfo{"editor", editor}},    // the id in lower case, where it has no entry as given
        {"quoted", AppInfo{"editor", editor}},     // a full path, quoted
        {"unknown", AppInfo{"unknown", "unknown"}}, // no entry: the id itself
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(app_for_app_id(c.app_id), c.app) << c.app_id;
}

TEST_F(AppIds, AnEntryThatNamesNoProgramHereLeavesTheIdItsOwnName) {
    entry(tmp / "data", "gone", "missing-program");
    entry(tmp / "data", "boxed", (tmp / "bin" / "flatpak").string() + " run org.example.Boxed");
    program("flatpak");
    entry(tmp / "data", "hidden", "editor\nHidden=true");
    entry(tmp / "data", "only-env", "env A=1");
    for (const char* id : {"gone", "boxed", "hidden", "only-env"})
        EXPECT_EQ(app_for_app_id(id), (AppInfo{id, id})) << id;
}

} // namespace
} // namespace corvane::app_ids
