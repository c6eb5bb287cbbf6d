/*
 * Turns the text of a desktop entry into an argument list, and checks names before they are used
 * to find an entry or program. The text passes through main_group, split_exec and expand in that
 * order. String escapes must go before the quoting is read, and field codes are filled after
 * splitting so that a name with spaces stays one argument. No state is kept between calls, and
 * malformed input gives an empty optional rather than a partial list.
 */
#include "linux/desktop/desktop_file.hpp"

#include <map>

namespace corvane::desktop_file {
namespace {

// The keys of the [Desktop Entry] group, values with their string escapes undone.
std::map<std::string, std::string> main_group(std::string_view entry) {
    std::map<std::string, std::string> keys;
    bool inside = false;
    while (!entry.empty()) {
        auto end = entry.find('\n');
        std::string_view line = entry.substr(0, end);
        // A last line without a newline consumes all that is left, which ends the loop.
        entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header switches this off again, so the Exec line of an additional
            // action group cannot stand in for the main one.
            inside = line == "[Desktop Entry]";
            continue;
        }
        auto equals = line.find('=');
        if (!inside || equals == std::string_view::npos) continue;
        auto key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        auto raw = line.substr(equals + 1);
        while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
        std::string value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                value += raw[i];
                continue;
            }
            switch (raw[++i]) {
            case 's': value += ' '; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '\\': value += '\\'; break;
            default: value += '\\'; value += raw[i]; // kept for the Exec line's own quoting
            }
        }
        keys.emplace(std::string(key), std::move(value)); // the first of a repeated key counts
    }
    return keys;
}

// Splits an Exec value into its arguments: spaces separate them, double quotation marks group,
// and inside them a backslash keeps the next of " ` $ \ as it stands.
std::optional<std::vector<std::string>> split_exec(std::string_view exec) {
    std::vector<std::string> args;
    std::string current;
    // has_current tells an empty quoted argument from no argument: `a "" b` gives three arguments,
    // while repeated spaces add none.
    bool has_current = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            // Closing the quotation does not end the argument: `a"b c"d` becomes the single
            // argument `ab cd`.
            if (c == '"') quoted = false;
            else if (c == '\\' && i + 1 < exec.size()) current += exec[++i];
            else current += c;
        } else if (c == ' ' || c == '\t') {
            if (has_current) args.push_back(std::move(current));
            current.clear();
            has_current = false;
        } else {
            has_current = true;
            if (c == '"') quoted = true;
            else current += c;
        }
    }
    if (quoted) return std::nullopt;
    if (has_current) args.push_back(std::move(current));
    return args;
}

// Fills the field codes of one argument; nothing when the argument goes (a file or URL list).
std::optional<std::optional<std::string>> expand(const std::string& arg, const std::string& name,
                                                 std::string_view entry_path) {
    static constexpr std::string_view dropped = "fFuUdDnNvmi";
    // The outer optional is empty for a malformed argument, the inner one for an argument to leave
    // out. Only a code standing alone removes its argument; `--file=%f` stays as `--file=`.
    if (arg.size() == 2 && arg[0] == '%' && dropped.find(arg[1]) != std::string_view::npos)
        return std::optional<std::string>{};
    std::string out;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (arg[i] != '%') {
            out += arg[i];
            continue;
        }
        if (i + 1 == arg.size()) return std::nullopt;
        char code = arg[++i];
        if (code == '%') out += '%';
        else if (code == 'c') out += name;
        else if (code == 'k') out += entry_path;
        else if (dropped.find(code) == std::string_view::npos) return std::nullopt;
    }
    return std::optional<std::string>{std::move(out)};
}

} // namespace

std::optional<std::vector<std::string>> exec_arguments(std::string_view entry, std::string_view entry_path) {
    auto keys = main_group(entry);
    // A missing key reads as an empty string here, so an entry without Hidden passes.
    if (keys["Hidden"] == "true") return std::nullopt;
    auto exec = keys.find("Exec");
    if (exec == keys.end()) return std::nullopt;
    auto split = split_exec(exec->second);
    if (!split || split->empty()) return std::nullopt;
    std::vector<std::string> args;
    for (const auto& arg : *split) {
        auto expanded = expand(arg, keys["Name"], entry_path);
        if (!expanded) return std::nullopt;
        if (*expanded) args.push_back(std::move(**expanded));
    }
    // An Exec line of just `%U` ends up here. Callers may therefore take the first argument as the
    // program without checking.
    if (args.empty()) return std::nullopt;
    return args;
}

bool is_application_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The bytes are compared as unsigned: with a signed char, those of a non-ASCII UTF-8 letter
    // would be negative and count as control characters.
    for (unsigned char c : name)
        if (c == '/' || c < 0x20 || c == 0x7f) return false;
    return true;
}

} // namespace corvane::desktop_file
