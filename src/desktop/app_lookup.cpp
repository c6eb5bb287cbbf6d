#include "desktop/app_lookup.hpp"

#include <cctype>

namespace corvane::app_lookup {
namespace {

std::string folded(std::string path) {
    for (auto& c : path) {
        if (c == '/') c = '\\';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

// A folder named in full: "C:\..." or a network share "\\server\...". A relative entry of PATH
// (".", "bin") would be looked up from the working folder, which is no place to start from.
bool is_full(const std::string& folder) {
    bool drive = folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':' &&
                 (folder[2] == '\\' || folder[2] == '/');
    return drive || folder.starts_with("\\\\");
}

std::string unquoted(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

std::string joined(const std::string& folder, const std::string& file) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + file;
    return folder + "\\" + file;
}

} // namespace

std::optional<std::string> resolve(const std::string& name, const Places& places) {
    if (name.empty()) return std::nullopt;
    if (name.find_first_of("\\/:") != std::string::npos) return name;
    std::string file = name.find('.') == std::string::npos ? name + ".exe" : name;
    auto found = [&](const std::string& path) { return places.is_file && places.is_file(path); };

    if (places.app_path)
        if (auto registered = places.app_path(file)) {
            auto path = unquoted(*registered);
            if (is_full(path) && found(path)) return path;
        }
    for (const auto& folder : places.system_folders)
        if (is_full(folder) && found(joined(folder, file))) return joined(folder, file);
    auto own = folded(places.own_folder);
    for (const auto& entry : places.path_entries) {
        auto folder = unquoted(entry);
        if (!is_full(folder) || (!own.empty() && folded(folder) == own)) continue;
        if (found(joined(folder, file))) return joined(folder, file);
    }
    return std::nullopt;
}

} // namespace corvane::app_lookup
