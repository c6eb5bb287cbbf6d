// Dead-peer detection on a connection: keep-alive probes, and a limit for unacknowledged data.
#include "base/platform.hpp"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace corvane::platform {

Result<void> detect_dead_peer(std::uintptr_t socket) {
    int fd = static_cast<int>(socket);
    auto set = [fd](int level, int name, int value) {
        return setsockopt(fd, level, name, &value, sizeof value) == 0;
    };
    if (!set(SOL_SOCKET, SO_KEEPALIVE, 1)) return Error(std::strerror(errno)).context("setsockopt SO_KEEPALIVE");
    set(IPPROTO_TCP, TCP_KEEPIDLE, dead_peer_idle_seconds);
    set(IPPROTO_TCP, TCP_KEEPINTVL, dead_peer_probe_interval_seconds);
    set(IPPROTO_TCP, TCP_KEEPCNT, dead_peer_probes);
    // Keep-alive waits while sent data is unacknowledged (a push to a phone that has gone);
    // without this limit the system would retry that for a quarter of an hour.
    set(IPPROTO_TCP, TCP_USER_TIMEOUT, dead_peer_limit_seconds * 1000);
    return ok();
}

} // namespace corvane::platform
