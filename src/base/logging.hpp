// The structured log: level, target, message and named fields, to the console and a log file.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::log {

enum class Level { trace, debug, info, warn, error };

// Targets are module paths.
inline constexpr std::string_view main_target = "corvane_server";
inline constexpr std::string_view server = "corvane_server::server";
inline constexpr std::string_view config = "corvane_server::config";
inline constexpr std::string_view discovery = "corvane_server::discovery";
inline constexpr std::string_view input = "corvane_server::input";
inline constexpr std::string_view macros = "corvane_server::macros";
inline constexpr std::string_view pairing_page = "corvane_server::pairing_page";

/// One named value attached to an event.
struct Field {
    template <class T>
    Field(std::string_view n, const T& v) : name(n), value(fmt::format("{}", v)) {}
    Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
    std::string_view name;
    std::string value;
};

/// The filter of a directive list such as "info" or "info,corvane_server::server=debug".
class Filter {
public:
    /// Gives nothing when any entry of the directive is malformed.
    static std::optional<Filter> parse(std::string_view directives);
    bool enabled(Level level, std::string_view target) const;

private:
    Level default_level_ = Level::info;
    std::vector<std::pair<std::string, Level>> targets_; // longest target first
};

/// " name=value" for each field; values holding spaces or quotes are quoted.
std::string format_fields(const std::vector<Field>& fields);

/// Keeps the log writer alive; dropping it flushes the file.
class Guard {
public:
    Guard() = default;
    Guard(Guard&& other) noexcept : active_(std::exchange(other.active_, false)) {}
    Guard& operator=(Guard&& other) noexcept {
        std::swap(active_, other.active_);
        return *this;
    }
    ~Guard();
private:
    bool active_ = false;
    friend Guard setup();
};

/// Writes every line logged so far and ends logging, for a process about to end at once; the
/// guard then has nothing left to do.
void finish();

/// Sets up the console and file outputs (file: "corvane-server.log" in the local data folder's
/// "Corvane" folder). The filter comes from CORVANE_LOG; colour is off when NO_COLOR is set.
Guard setup();
/// Writes every queued line to the file and closes it; later lines go nowhere. For a program
/// about to end without unwinding.
void finish();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message, const std::vector<Field>& fields = {});

inline void debug(std::string_view target, std::string_view msg, const std::vector<Field>& f = {}) { write(Level::debug, target, msg, f); }
inline void info(std::string_view target, std::string_view msg, const std::vector<Field>& f = {}) { write(Level::info, target, msg, f); }
inline void warn(std::string_view target, std::string_view msg, const std::vector<Field>& f = {}) { write(Level::warn, target, msg, f); }
inline void error(std::string_view target, std::string_view msg, const std::vector<Field>& f = {}) { write(Level::error, target, msg, f); }

} // namespace corvane::log
