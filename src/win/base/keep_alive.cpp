// Dead-peer detection on a connection: keep-alive probes, and a limit for unacknowledged data.
#include <winsock2.h>
#include <mstcpip.h>

#include "base/platform.hpp"
#include "win/base/wide.hpp"

namespace corvane::platform {
namespace {
// Options of ws2ipdef.h that MinGW's headers lack (Windows 10 1703 and later).
constexpr int tcp_keepcnt = 16;
constexpr int tcp_maxrt = 5; // seconds
} // namespace

Result<void> detect_dead_peer(std::uintptr_t socket) {
    auto s = static_cast<SOCKET>(socket);
    auto set = [s](int level, int name, DWORD value) {
        return setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
    };
    // The probe count is fixed at ten where the system cannot set it: the probes then come more
    // often, so that the end comes as soon.
    bool counted = set(IPPROTO_TCP, tcp_keepcnt, dead_peer_probes);
    DWORD interval = counted ? dead_peer_probe_interval_seconds : (dead_peer_limit_seconds - dead_peer_idle_seconds) / 10 + 1;
    tcp_keepalive values{1, static_cast<ULONG>(dead_peer_idle_seconds * 1000), static_cast<ULONG>(interval * 1000)};
    DWORD returned = 0;
    if (WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr, nullptr) != 0) {
        auto code = WSAGetLastError();
        if (!set(SOL_SOCKET, SO_KEEPALIVE, TRUE)) return Error(win::system_error_text(static_cast<DWORD>(code))).context("WSAIoctl SIO_KEEPALIVE_VALS");
    }
    set(IPPROTO_TCP, tcp_maxrt, dead_peer_limit_seconds);
    return ok();
}

} // namespace corvane::platform
