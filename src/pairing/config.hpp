// The persisted configuration: identity, port and trusted phones (config.json).
#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// One paired phone. Only a hash of its token is kept.
struct TrustedDevice {
    std::string device_id;
    std::string name;
    std::string token_hash;
    std::uint64_t added_unix = 0;

    bool operator==(const TrustedDevice&) const = default;
};

struct Config {
    std::string server_id;
    std::string name;
    std::uint16_t port = 1978;
    std::vector<TrustedDevice> trusted;
    std::filesystem::path path; // where it was loaded from and is saved to; not in the file

    /// Loads the file at `explicit_path`, or at the default location (migrating the legacy
    /// folder once); creates and saves a fresh configuration when there is none.
    static Result<Config> load_or_create(const std::optional<std::filesystem::path>& explicit_path);

    /// Writes the file through a temporary sibling and an atomic replace.
    Result<void> save() const;

    /// True when a trusted entry has this device id and the hash of this token.
    bool is_trusted(const std::string& device_id, const std::string& token) const;

    /// Records the phone (replacing an earlier entry of the same id), saves, and gives the new token.
    Result<std::string> trust_device(const std::string& device_id, const std::string& name);
};

/// SHA-256 of the token's UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string hash_token(const std::string& token);

} // namespace corvane
