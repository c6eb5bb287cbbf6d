// A multicast DNS responder for one DNS-SD service, on a background thread of its own:
// probes its names, announces them, answers queries, defends and renames on conflicts,
// follows interface address changes, and says goodbye when destroyed.
#pragma once

#include "base/error.hpp"
#include "discovery/service.hpp"

#include <memory>

namespace corvane::mdns {

class Responder {
public:
    /// Opens the mDNS sockets on every multicast-capable interface and starts the thread.
    static Result<std::unique_ptr<Responder>> start();

    /// Publishes the service with the addresses of every interface; one service per responder.
    Result<void> register_service(ServiceInfo info);

    /// Sends goodbyes for everything announced and stops the thread.
    ~Responder();

    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

private:
    struct Impl;
    explicit Responder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace corvane::mdns
