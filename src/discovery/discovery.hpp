// The LAN advertisement: the server as a DNS-SD service over multicast DNS.
#pragma once

#include "base/error.hpp"
#include "discovery/service.hpp"
#include "pairing/config.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

namespace mdns {
class Responder;
}

inline constexpr const char* mdns_service_type = "_ostrel._tcp.local.";

/// Keeps the responder running; destroying it sends goodbyes and stops the responder thread.
class Advertisement {
public:
    explicit Advertisement(std::unique_ptr<mdns::Responder> responder);
    ~Advertisement();
    Advertisement(const Advertisement&) = delete;
    Advertisement& operator=(const Advertisement&) = delete;

private:
    std::unique_ptr<mdns::Responder> responder_;
};

/// The configured name, with " (port N)" when the port is not the default.
std::string instance_name(const std::string& name, std::uint16_t port);

/// "{host}.local." with every trailing ".local" of the system's host name removed first;
/// "ostrel.local." when there is no host name.
std::string advertised_host(const std::optional<std::string>& system_host_name);

/// proto, os, ver and id, in that order.
mdns::TxtPairs txt_pairs(const std::string& server_id);

/// Starts the responder and registers the service built from the configuration's
/// `server_id`, `name` and `port`.
Result<std::unique_ptr<Advertisement>> advertise(const Config& config);

} // namespace corvane
