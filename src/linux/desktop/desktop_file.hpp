// Reading a desktop entry (the `.desktop` files of the applications folders) far enough to start
// its application: the Exec line of the [Desktop Entry] group as a list of arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::desktop_file {

/// The arguments the entry's Exec line starts, with its quoting undone and its field codes
/// filled as for a start without files: %f %F %u %U (and the deprecated ones) removed, %c the
/// entry's name, %k `entry_path`, %% a percent sign. Nothing when the entry has no Exec line,
/// is hidden, or its Exec line is malformed (an unclosed quotation, a field code it does not know).
std::optional<std::vector<std::string>> exec_arguments(std::string_view entry, std::string_view entry_path);

/// Whether `name` may be a desktop entry id or a program name: not empty, no "/", not "." or ".."
/// and no control character.
bool is_application_name(std::string_view name);

} // namespace corvane::desktop_file
