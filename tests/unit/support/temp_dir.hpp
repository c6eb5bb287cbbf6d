// A temporary folder removed at the end of the test.
#pragma once

#include "base/file_io.hpp"

#include <filesystem>
#include <random>
#include <string>

namespace corvane::testing_support {

// Owns a uniquely named folder under the system's temp directory for the lifetime of the object.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("corvane-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // With an error code remove_all reports failure without throwing a filesystem_error, which
        // would end the program if it left a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    std::string read(const std::filesystem::path& p) const { return read_file(p).value(); }
    // Takes the full path, usually built with operator/, and does not join it to the folder
    // itself.
    void write(const std::filesystem::path& p, const std::string& text) const {
        std::filesystem::create_directories(p.parent_path());
        (void)write_file(p, text).value();
    }

private:
    std::filesystem::path path_;
};

} // namespace corvane::testing_support
