// Whole-file reads and writes with errors as values.
#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

/// Reads the whole file as bytes.
Result<std::string> read_file(const std::filesystem::path& path);
/// Creates or truncates the file and writes the bytes.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);
/// Writes through a temporary sibling ("config.json" is written as "config.json.tmp") that is
/// then renamed onto `path`, so readers see the old or the new file, never a part.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

/// Whether the text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

} // namespace corvane
