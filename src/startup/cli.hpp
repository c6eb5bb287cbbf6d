// The command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

inline constexpr const char* version = "0.1.0";

/// The parsed command line.
struct Args {
    std::optional<std::string> name;
    std::optional<std::uint16_t> port;
    bool dry_run = false;
    bool check = false;
    bool ble_check = false;
    bool ble_request = false;
    bool serve = false;
    bool uninstall = false;
    bool pair = false;
    bool reset_trusted = false;
    bool allow_shell = false;
    std::optional<std::string> config;
    // Not on the command line: set after the first-run question, so that the user sees where to
    // go next once this copy serves.
    bool open_page_when_serving = false;
};

/// The process should end now with this status (help, version, or a rejected command line).
struct ExitNow {
    int status;
};

/// Parses the arguments (the first is the program). Help and version go to standard output,
/// the parser's complaints and the usage line to standard error.
std::variant<Args, ExitNow> parse_args(const std::vector<std::string>& argv);

} // namespace corvane
