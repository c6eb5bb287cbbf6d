#include "desktop/app_lookup.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace corvane::app_lookup {
namespace {

// A download folder holding the copy and planted programs, beside the system's places.
Places places(std::set<std::string> files, std::map<std::string, std::string> app_paths = {},
              std::vector<std::string> path = {}) {
    Places p;
    p.app_path = [app_paths](const std::string& file) -> std::optional<std::string> {
        auto found = app_paths.find(file);
        if (found == app_paths.end()) return std::nullopt;
        return found->second;
    };
    p.system_folders = {R"(C:\windows\system32)", R"(C:\windows)"};
    p.path_entries = std::move(path);
    p.own_folder = R"(C:\Users\Anna\Downloads)";
    p.is_file = [files](const std::string& path) { return files.contains(path); };
    return p;
}

TEST(AppLookup, ABareNameIsFoundInAppPathsTheSystemFoldersAndPathButNeverBesideTheCopy) {
    const std::string planted = R"(C:\Users\Anna\Downloads\notepad.exe)";
    const std::string system = R"(C:\windows\system32\notepad.exe)";
    struct Case {
        const char* what;
        std::string name;
        Places places;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {"a program of the system folder, not the one planted beside the copy", "notepad",
         places({planted, system}), system},
        {"the Windows folder", "corvapp", places({R"(C:\windows\corvapp.exe)"}), R"(C:\windows\corvapp.exe)"},
        {"App Paths first, its quotes taken off", "chrome",
         places({R"(C:\Program Files\Google\chrome.exe)", R"(C:\windows\chrome.exe)"},
                {{"chrome.exe", R"("C:\Program Files\Google\chrome.exe")"}}),
         R"(C:\Program Files\Google\chrome.exe)"},
        {"an App Paths entry whose file is gone is passed over", "tool",
         places({R"(C:\windows\tool.exe)"}, {{"tool.exe", R"(C:\Gone\tool.exe)"}}), R"(C:\windows\tool.exe)"},
        {"the user's PATH, in order", "code",
         places({R"(C:\Tools\code.exe)", R"(D:\More\code.exe)"}, {}, {R"(C:\Tools\)", R"(D:\More)"}),
         R"(C:\Tools\code.exe)"},
        {"PATH naming the copy's own folder is passed over", "corvplant",
         places({R"(C:\Users\Anna\Downloads\corvplant.exe)"}, {}, {R"(C:\Users\Anna\Downloads\)"}), std::nullopt},
        {"in other letters and slashes too", "corvplant",
         places({R"(c:/users/anna/DOWNLOADS\corvplant.exe)"}, {}, {R"(c:/users/anna/DOWNLOADS)"}), std::nullopt},
        {"relative PATH entries are passed over", "corvplant",
         places({R"(.\corvplant.exe)", R"(bin\corvplant.exe)"}, {}, {".", "bin", ""}), std::nullopt},
        {"quoted PATH entries", "tool", places({R"(C:\My Tools\tool.exe)"}, {}, {R"("C:\My Tools")"}),
         R"(C:\My Tools\tool.exe)"},
        {"a name with its extension", "script.cmd", places({R"(C:\windows\system32\script.cmd)"}),
         R"(C:\windows\system32\script.cmd)"},
        {"found nowhere", "corvplant", places({planted}), std::nullopt},
        {"a full path stands as given", R"(C:\Apps\x.exe)", places({}), R"(C:\Apps\x.exe)"},
        {"a URL scheme stands as given", "ms-settings:display", places({}), "ms-settings:display"},
        {"an empty name", "", places({system}), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(c.name, c.places), c.found) << c.what;
}

} // namespace
} // namespace corvane::app_lookup
