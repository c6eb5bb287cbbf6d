// Datagram destinations with IP_PKTINFO / IPV6_PKTINFO and WSARecvMsg.
#include "discovery/datagrams.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <cstring>

namespace corvane::mdns {
namespace {

LPFN_WSARECVMSG recvmsg_of(SOCKET socket) {
    LPFN_WSARECVMSG function = nullptr;
    GUID id = WSAID_WSARECVMSG;
    DWORD bytes = 0;
    if (WSAIoctl(socket, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &bytes,
                 nullptr, nullptr) != 0)
        return nullptr;
    return function;
}

} // namespace

bool report_destinations(boost::asio::ip::udp::socket& socket, bool v6) {
    DWORD one = 1;
    auto s = socket.native_handle();
    if (!recvmsg_of(s)) return false;
    auto* value = reinterpret_cast<const char*>(&one);
    return v6 ? setsockopt(s, IPPROTO_IPV6, IPV6_PKTINFO, value, sizeof one) == 0
              : setsockopt(s, IPPROTO_IP, IP_PKTINFO, value, sizeof one) == 0;
}

std::size_t receive_datagram(boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                             boost::asio::ip::udp::endpoint& from, std::optional<boost::asio::ip::address>& to,
                             boost::system::error_code& ec) {
    auto s = socket.native_handle();
    static const LPFN_WSARECVMSG receive = recvmsg_of(s);
    if (!receive) {
        ec = boost::asio::error::operation_not_supported;
        return 0;
    }
    WSABUF part{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
    alignas(WSACMSGHDR) char control[256];
    WSAMSG msg{};
    msg.name = reinterpret_cast<LPSOCKADDR>(from.data());
    msg.namelen = static_cast<INT>(from.capacity());
    msg.lpBuffers = &part;
    msg.dwBufferCount = 1;
    msg.Control = WSABUF{sizeof control, control};
    DWORD n = 0;
    if (receive(s, &msg, &n, nullptr, nullptr) != 0) {
        ec = boost::system::error_code(WSAGetLastError(), boost::asio::error::get_system_category());
        return 0;
    }
    ec = {};
    from.resize(static_cast<std::size_t>(msg.namelen));
    to.reset();
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c; c = WSA_CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            IN_PKTINFO info;
            std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
            boost::asio::ip::address_v4::bytes_type bytes;
            std::memcpy(bytes.data(), &info.ipi_addr, bytes.size());
            to = boost::asio::ip::address_v4(bytes);
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
            IN6_PKTINFO info;
            std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
            boost::asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &info.ipi6_addr, bytes.size());
            to = boost::asio::ip::address_v6(bytes);
        }
    }
    return n;
}

} // namespace corvane::mdns
