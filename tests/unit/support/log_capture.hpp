// Captures what the structured log prints to the console while a test runs.
#pragma once

#include "base/logging.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::testing {

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

/// Sets up logging at INFO without colour (the log file goes to a scratch folder) and
/// records the console output until `lines()` is called.
class LogCapture {
public:
    LogCapture() : guard_(setup_quiet_logging()) {
        ::testing::internal::CaptureStdout();
        capturing_ = true;
    }
    ~LogCapture() {
        if (capturing_) ::testing::internal::GetCapturedStdout();
    }

    /// Stops capturing and gives the printed lines.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        if (!capturing_) return out;
        capturing_ = false;
        std::istringstream text(::testing::internal::GetCapturedStdout());
        for (std::string line; std::getline(text, line);) out.push_back(line);
        return out;
    }

    /// The lines holding `level target: message` (the part after the time stamp).
    static std::vector<std::string> matching(const std::vector<std::string>& lines, const std::string& needle) {
        std::vector<std::string> out;
        for (const auto& line : lines)
            if (line.find(needle) != std::string::npos) out.push_back(line.substr(line.find(' ') + 1));
        return out;
    }

private:
    // The guard is built in place: a moved-from log::Guard still tears the log down.
    static log::Guard setup_quiet_logging() {
        auto scratch = std::filesystem::temp_directory_path() / "corvane-log-capture";
        std::filesystem::create_directories(scratch);
        set_env("XDG_DATA_HOME", scratch.string());
        set_env("NO_COLOR", "1");
        set_env("CORVANE_LOG", "info");
        return log::setup();
    }

    log::Guard guard_;
    bool capturing_ = false;
};

} // namespace corvane::testing
