// Datagram destinations with IP_PKTINFO / IPV6_RECVPKTINFO and recvmsg.
#include "discovery/datagrams.hpp"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace corvane::mdns {

bool report_destinations(boost::asio::ip::udp::socket& socket, bool v6) {
    int one = 1;
    int fd = socket.native_handle();
    return v6 ? setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &one, sizeof one) == 0
              : setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) == 0;
}

std::size_t receive_datagram(boost::asio::ip::udp::socket& socket, std::span<std::uint8_t> buffer,
                             boost::asio::ip::udp::endpoint& from, std::optional<boost::asio::ip::address>& to,
                             boost::system::error_code& ec) {
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) unsigned char control[256];
    msghdr msg{};
    msg.msg_name = from.data();
    msg.msg_namelen = static_cast<socklen_t>(from.capacity());
    msg.msg_iov = &part;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(socket.native_handle(), &msg, MSG_DONTWAIT);
    if (n < 0) {
        ec = boost::system::error_code(errno, boost::asio::error::get_system_category());
        return 0;
    }
    ec = {};
    from.resize(msg.msg_namelen);
    to.reset();
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            boost::asio::ip::address_v4::bytes_type bytes;
            std::memcpy(bytes.data(), &info.ipi_addr, bytes.size());
            to = boost::asio::ip::address_v4(bytes);
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
            in6_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            boost::asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &info.ipi6_addr, bytes.size());
            to = boost::asio::ip::address_v6(bytes);
        }
    }
    return static_cast<std::size_t>(n);
}

} // namespace corvane::mdns
