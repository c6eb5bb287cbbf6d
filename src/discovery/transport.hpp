// The UDP side of the responder: one IPv4 and one IPv6 socket on port 5353, shared with other
// responders on the machine, joined to the mDNS groups on every served interface.
#pragma once

#include "base/error.hpp"
#include "discovery/interfaces.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace corvane::mdns {

inline constexpr std::uint16_t mdns_port = 5353;

class Transport {
public:
    /// A datagram, its sender, and whether it was sent to this host alone (not to the group).
    using Handler =
        std::function<void(std::span<const std::uint8_t>, const boost::asio::ip::udp::endpoint& from, bool direct)>;

    /// Binds both sockets and starts receiving; an error only when neither family can be bound.
    static Result<std::unique_ptr<Transport>> open(boost::asio::io_context& io, Handler on_packet);

    /// Joins the groups on interfaces new to the list and leaves those that are gone.
    void update_interfaces(const std::vector<NetInterface>& interfaces);

    /// Sends to the IPv4 and IPv6 groups out of one interface.
    void send_multicast(const NetInterface& iface, std::span<const std::uint8_t> packet);
    void send_to(const boost::asio::ip::udp::endpoint& to, std::span<const std::uint8_t> packet);

    void close();

private:
    struct Channel {
        std::optional<boost::asio::ip::udp::socket> socket;
        boost::asio::ip::udp::endpoint from;
        std::array<std::uint8_t, 9000> buffer{};
        bool destinations = false; // the system tells each datagram's destination
    };

    Transport(boost::asio::io_context& io, Handler on_packet) : io_(io), on_packet_(std::move(on_packet)) {}
    Result<void> bind(Channel& channel, bool v6);
    void receive(Channel& channel);
    void receive_with_destinations(Channel& channel);

    boost::asio::io_context& io_;
    Handler on_packet_;
    Channel v4_;
    Channel v6_;
    std::vector<NetInterface> joined_;
};

} // namespace corvane::mdns
