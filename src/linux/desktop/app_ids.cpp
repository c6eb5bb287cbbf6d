#include "linux/desktop/app_ids.hpp"

#include "base/text.hpp"
#include "linux/desktop/desktop_entries.hpp"
#include "linux/desktop/desktop_file.hpp"
#include "linux/desktop/executable_app.hpp"

#include <string>

namespace corvane::app_ids {
namespace {

// The program the entry of this id starts, by its full path: `env` and its settings passed
// over. A program that starts another one by its id (flatpak) names no program of its own.
std::optional<std::string> program_of_entry(const std::string& id) {
    auto entry = desktop_entries::find(id);
    if (!entry) return std::nullopt;
    auto args = desktop_file::exec_arguments(entry->text, entry->path);
    if (!args || args->empty()) return std::nullopt;
    std::size_t first = 0;
    auto file_name = [](const std::string& program) { return program.substr(program.rfind('/') + 1); };
    if (file_name((*args)[0]) == "env") {
        // Its settings (NAME=VALUE) and options; -u and -C take the next argument along.
        for (first = 1; first < args->size(); ++first) {
            const auto& arg = (*args)[first];
            if (arg == "-u" || arg == "-C") ++first;
            else if (arg.find('=') == std::string::npos && !arg.starts_with('-')) break;
        }
    }
    if (first >= args->size() || file_name((*args)[first]) == "flatpak") return std::nullopt;
    return desktop_entries::find_program((*args)[first]);
}

} // namespace

std::optional<AppInfo> app_for_app_id(std::string_view app_id) {
    if (app_id.empty()) return std::nullopt;
    std::string id(app_id);
    // Another program chooses its app id: only a plain name is looked up as a file.
    if (desktop_file::is_application_name(id)) {
        auto lower = x11::sort_key(id);
        for (const auto& candidate : {id, lower}) {
            if (auto program = program_of_entry(candidate))
                if (auto app = x11::app_for_executable(*program)) return app;
            if (candidate == lower) break;
        }
    }
    return AppInfo{id, id};
}

} // namespace corvane::app_ids
