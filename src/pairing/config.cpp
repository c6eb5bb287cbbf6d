/*
 * Loads, creates and saves the JSON configuration and decides which phones count as paired.
 * load_or_create picks the path, tries the legacy folder when the default file is absent, and then
 * reads the file or writes a fresh one. Reading runs through read_config and parse_config, writing
 * through pretty and an atomic replace, so the keys in parse_config and pretty must stay in step.
 * trust_device hands out a token and stores its hash, which is_trusted later compares.
 */
#include "pairing/config.hpp"

#include "base/file_io.hpp"
#include "base/logging.hpp"
#include "base/platform.hpp"
#include "base/sha256.hpp"
#include "base/text.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

#include <array>
#include <chrono>
#include <fmt/format.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A version 4 UUID drawn from the OS CSPRNG, in lower-case hyphenated form.
std::string new_server_id() {
    std::array<std::uint8_t, 16> b{};
    platform::fill_random(b);
    // The high half of byte 6 becomes the version, 4: 0x3a turns into 0x4a. Below, the top two
    // bits of byte 8 become the variant, 10: 0xff turns into 0xbf.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
    auto hex = to_hex(b.data(), b.size());
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// "Exists" as the metadata can be read, whatever stands in the way otherwise.
bool metadata_readable(const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

// Writes the file by hand to fix key order and indentation. The path is left out, as read_config
// sets it again from where the file was found.
std::string pretty(const Config& c) {
    std::string out = "{\n  \"server_id\": ";
    json::append_string(out, c.server_id);
    out += ",\n  \"name\": ";
    json::append_string(out, c.name);
    out += fmt::format(",\n  \"port\": {},\n  \"trusted\": ", c.port);
    if (c.trusted.empty()) return out + "[]\n}";
    out += "[";
    for (std::size_t i = 0; i < c.trusted.size(); ++i) {
        const auto& d = c.trusted[i];
        // The comma goes before each entry but the first, so the list never ends in one, which
        // JSON forbids.
        out += i ? ",\n    {\n      \"device_id\": " : "\n    {\n      \"device_id\": ";
        json::append_string(out, d.device_id);
        out += ",\n      \"name\": ";
        json::append_string(out, d.name);
        out += ",\n      \"token_hash\": ";
        json::append_string(out, d.token_hash);
        // The doubled brace is fmt's escape for a single closing one.
        out += fmt::format(",\n      \"added_unix\": {}\n    }}", d.added_unix);
    }
    return out + "\n  ]\n}";
}

// Leaves path empty for the caller to fill. The values may be used only after finish() has
// reported no problem.
Result<Config> parse_config(std::string_view text) {
    auto doc = json::parse(text);
    if (!doc) return std::move(doc).error();
    Config c;
    // Only an absent list reads as empty: null is a wrong type like any other, and taking it for
    // an empty list would forget every paired phone at the next save.
    json::ArrayRef trusted;
    json::ObjectReader top(*doc, doc->root(), "struct Config");
    top.required("server_id", c.server_id).required("name", c.name).required("port", c.port).defaulted("trusted", trusted);
    if (auto problem = top.finish()) return Error(problem->describe(text));
    for (const auto& item : trusted.items) {
        TrustedDevice d;
        json::ObjectReader entry(*doc, item, "struct TrustedDevice");
        entry.required("device_id", d.device_id)
            .required("name", d.name)
            .required("token_hash", d.token_hash)
            .required("added_unix", d.added_unix);
        // One bad entry refuses the whole file; skipping it would drop that phone at the next
        // save.
        if (auto problem = entry.finish()) return Error(problem->describe(text));
        c.trusted.push_back(std::move(d));
    }
    return c;
}

Result<Config> read_config(const fs::path& path) {
    auto text = read_file(path);
    if (!text) return std::move(text).error().context("reading " + path_to_utf8(path));
    if (!is_valid_utf8(*text))
        return Error("stream did not contain valid UTF-8").context("reading " + path_to_utf8(path));
    auto config = parse_config(*text);
    if (!config) return std::move(config).error().context("parsing " + path_to_utf8(path));
    config->path = path;
    return config;
}

// Only builds the value in memory; load_or_create saves it.
Config fresh_config(fs::path path) {
    Config c;
    c.server_id = new_server_id();
    auto host = platform::host_name();
    c.name = host ? strip_local_suffix(*host) : "My Computer";
    c.port = 1978;
    c.path = std::move(path);
    return c;
}

// Brings a configuration over from the folder the program used under its former name.
std::optional<Result<Config>> migrate_legacy(const fs::path& legacy, const fs::path& primary) {
    // An empty optional tells load_or_create to carry on with a fresh configuration, while an
    // error inside it, from a failed save, ends the load.
    if (!metadata_readable(legacy)) return std::nullopt;
    auto config = read_config(legacy);
    if (!config) return std::nullopt; // an unusable legacy file is simply not migrated
    // Must come before save(), which writes to path; otherwise the legacy file would be rewritten
    // and the new location stay empty.
    config->path = primary;
    if (auto saved = config->save(); !saved) return Result<Config>(std::move(saved).error());
    log::info(log::config, "migrated config from " + path_to_utf8(legacy), {{"devices", config->trusted.size()}});
    return config;
}

} // namespace

// Stored hashes depend on this exact form; changing it would make is_trusted refuse every phone
// paired before.
std::string hash_token(const std::string& token) {
    auto digest = sha256(token);
    return to_hex(digest.data(), digest.size());
}

Result<Config> Config::load_or_create(const std::optional<fs::path>& explicit_path) {
    fs::path path;
    if (explicit_path) {
        path = *explicit_path;
    } else {
        auto base = platform::config_dir();
        if (!base) return Error("no config directory on this platform");
        path = *base / "Corvane" / "config.json";
        // The legacy folder is looked at only for the default location, and only while no file is
        // there.
        if (!metadata_readable(path)) {
            if (auto migrated = migrate_legacy(*base / "Ostrel" / "config.json", path)) return std::move(*migrated);
        }
    }
    if (!metadata_readable(path)) {
        auto config = fresh_config(path);
        if (auto saved = config.save(); !saved) return std::move(saved).error();
        return config;
    }
    // A file that exists but cannot be read or parsed gives an error and is not replaced by a
    // fresh one, which would lose the server id and the paired phones.
    return read_config(path);
}

Result<void> Config::save() const {
    // A bare file name such as "config.json" has no parent, and there is no folder to create.
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return Error(ec.message()).context("creating " + path_to_utf8(path.parent_path()));
    }
    return write_file_atomically(path, pretty(*this));
}

bool Config::is_trusted(const std::string& device_id, const std::string& token) const {
    auto hash = hash_token(token);
    for (const auto& d : trusted)
        if (d.device_id == device_id && d.token_hash == hash) return true;
    return false;
}

Result<std::string> Config::trust_device(const std::string& device_id, const std::string& device_name) {
    std::array<std::uint8_t, 32> secret{};
    platform::fill_random(secret);
    // 32 random bytes give a token of 64 hexadecimal digits. The hash is taken over these digits,
    // not over the raw bytes, because the phone sends the token back as text.
    auto token = to_hex(secret.data(), secret.size());
    // Removing first keeps one entry per device id, so pairing again makes the old token invalid.
    std::erase_if(trusted, [&](const TrustedDevice& d) { return d.device_id == device_id; });
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    // A clock set before 1970 gives a negative count, stored as 0 instead of wrapping to a huge
    // unsigned number.
    trusted.push_back({device_id, device_name, hash_token(token), seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0});
    if (auto saved = save(); !saved) return std::move(saved).error();
    return token;
}

} // namespace corvane
