#include "linux/desktop/desktop_entries.hpp"

#include "base/platform.hpp"
#include "base/text.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::desktop_entries {
namespace {

// A desktop entry is a few kilobytes; a larger file under that name is not read whole.
constexpr std::streamsize max_entry_bytes = 1 << 20;

std::vector<std::string> split_list(const char* value, const char* fallback) {
    std::string text = value && *value ? value : fallback;
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ':');)
        if (!part.empty() && part.front() == '/') parts.push_back(part); // relative entries are ignored
    return parts;
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::vector<std::string> application_folders() {
    std::vector<std::string> folders;
    if (auto data_home = platform::local_data_dir()) folders.push_back(path_to_utf8(*data_home / "applications"));
    for (auto& dir : split_list(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        folders.push_back(dir + "/applications");
    return folders;
}

std::optional<Entry> find(const std::string& id) {
    std::string file = id.ends_with(".desktop") ? id : id + ".desktop";
    for (const auto& folder : application_folders()) {
        std::string path = folder + "/" + file;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::string text(static_cast<std::size_t>(max_entry_bytes), '\0');
        in.read(text.data(), max_entry_bytes);
        text.resize(static_cast<std::size_t>(in.gcount()));
        return Entry{std::move(text), path}; // the first entry of that id counts
    }
    return std::nullopt;
}

std::optional<std::string> find_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return is_executable_file(program) ? std::optional(program) : std::nullopt;
    for (auto& dir : split_list(std::getenv("PATH"), "/usr/local/bin:/usr/bin:/bin")) {
        std::string path = dir + "/" + program;
        if (is_executable_file(path)) return path;
    }
    return std::nullopt;
}

} // namespace corvane::desktop_entries
