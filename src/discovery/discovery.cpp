/*
 * Builds the service description from the configuration and puts it on the network. `advertise`
 * starts the responder, derives the instance name, host name and TXT pairs with the helpers above
 * it, registers the service and hands the running responder to an `Advertisement`. The
 * advertisement lasts as long as that object.
 */
#include "discovery/discovery.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "discovery/responder.hpp"

#include <fmt/format.h>

namespace corvane {

namespace {
constexpr const char* server_version = "0.1.0";
constexpr const char* protocol_version = "1";
constexpr const char* fallback_host = "ostrel";
constexpr std::uint16_t default_port = 1978; // the instance name carries any other port
} // namespace

Advertisement::Advertisement(std::unique_ptr<mdns::Responder> responder) : responder_(std::move(responder)) {}
// Defaulted here because the header only forward-declares `Responder`, and `unique_ptr` needs the
// complete type to delete it.
Advertisement::~Advertisement() = default;

// Port 1978 leaves "Desk" as it is; port 2000 gives "Desk (port 2000)".
std::string instance_name(const std::string& name, std::uint16_t port) {
    return port == default_port ? name : fmt::format("{} (port {})", name, port);
}

std::string advertised_host(const std::optional<std::string>& system_host_name) {
    std::string host = system_host_name ? strip_local_suffix(*system_host_name) : std::string();
    // A name that was nothing but ".local" is as good as none.
    if (host.empty()) host = fallback_host;
    return fmt::format("{}.local.", host);
}

mdns::TxtPairs txt_pairs(const std::string& server_id) {
    return {{"proto", protocol_version}, {"os", platform::os_name()}, {"ver", server_version}, {"id", server_id}};
}

Result<std::unique_ptr<Advertisement>> advertise(const Config& config) {
    auto responder = mdns::Responder::start();
    if (!responder) return std::move(responder).error().context("starting mDNS daemon");

    auto instance = instance_name(config.name, config.port);
    auto info = mdns::ServiceInfo::create(mdns_service_type, instance, advertised_host(platform::host_name()), config.port,
                                          txt_pairs(config.server_id));
    if (!info) return std::move(info).error().context("building service info");

    // On failure here or above, the local `responder` is destroyed on return, so no responder
    // outlives a failed call.
    if (auto registered = (*responder)->register_service(std::move(*info)); !registered)
        return std::move(registered).error().context("registering mDNS service");

    log::info(log::discovery, fmt::format("advertising on mDNS ({})", mdns_service_type), {{"name", instance}, {"port", config.port}});
    return std::make_unique<Advertisement>(std::move(*responder));
}

} // namespace corvane
