#include "discovery/transport.hpp"

#include "base/logging.hpp"
#include "discovery/datagrams.hpp"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/unicast.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/socket_base.hpp>

#include <fmt/format.h>

namespace corvane::mdns {
namespace {

namespace ip = boost::asio::ip;
using boost::asio::ip::udp;

#ifdef SO_REUSEPORT
// Linux hands multicast to every socket on the port only when all of them set this.
using reuse_port = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
#endif

const ip::address_v4 group_v4 = ip::make_address_v4("224.0.0.251");
const ip::address_v6 group_v6 = ip::make_address_v6("ff02::fb");

// IPv4 joins and sends identify an interface by this address, so a change among its later IPv4
// addresses goes unnoticed here.
std::optional<ip::address_v4> first_v4(const NetInterface& iface) {
    for (const auto& a : iface.addresses)
        if (a.address.is_v4()) return a.address.to_v4();
    return std::nullopt;
}

bool has_v6(const NetInterface& iface) {
    for (const auto& a : iface.addresses)
        if (a.address.is_v6()) return true;
    return false;
}

const NetInterface* find_index(const std::vector<NetInterface>& list, unsigned index) {
    for (const auto& i : list)
        if (i.index == index) return &i;
    return nullptr;
}

} // namespace

Result<std::unique_ptr<Transport>> Transport::open(boost::asio::io_context& io, Handler on_packet) {
    std::unique_ptr<Transport> t(new Transport(io, std::move(on_packet)));
    auto v4 = t->bind(t->v4_, false);
    auto v6 = t->bind(t->v6_, true);
    // When both families fail, the caller gets the IPv4 error and the IPv6 one is dropped.
    if (!v4 && !v6) return v4.error();
    if (!v4) log::warn(log::discovery, "mDNS over IPv4 unavailable", {{"error", v4.error().to_string()}});
    if (!v6) log::debug(log::discovery, "mDNS over IPv6 unavailable", {{"error", v6.error().to_string()}});
    if (v4) t->receive(t->v4_);
    if (v6) t->receive(t->v6_);
    return t;
}

Result<void> Transport::bind(Channel& channel, bool v6) {
    boost::system::error_code ec;
    udp::endpoint local(v6 ? udp::v6() : udp::v4(), mdns_port);
    auto where = fmt::format("binding {}", v6 ? "[::]:5353" : "0.0.0.0:5353");
    channel.socket.emplace(io_);
    auto& s = *channel.socket;
    s.open(local.protocol(), ec);
    if (ec) {
        channel.socket.reset();
        return Error(ec.message()).context("opening a UDP socket");
    }
    s.set_option(udp::socket::reuse_address(true), ec);
#ifdef SO_REUSEPORT
    s.set_option(reuse_port(true), ec);
#endif
    if (v6) s.set_option(ip::v6_only(true), ec);
    s.bind(local, ec);
    if (ec) {
        channel.socket.reset();
        return Error(ec.message()).context(where);
    }
    // Replies must reach every host on the link whatever its TTL check; 255 as the RFC asks.
    s.set_option(ip::multicast::hops(255), ec);
    s.set_option(ip::unicast::hops(255), ec);
    s.set_option(ip::multicast::enable_loopback(true), ec);
    channel.destinations = report_destinations(s, v6);
    if (!channel.destinations) log::debug(log::discovery, "mDNS cannot tell unicast queries from multicast ones");
    return ok();
}

void Transport::receive(Channel& channel) {
    if (channel.destinations) return receive_with_destinations(channel);
    channel.socket->async_receive_from(
        boost::asio::buffer(channel.buffer), channel.from, [this, &channel](boost::system::error_code ec, std::size_t n) {
            if (ec == boost::asio::error::operation_aborted || !channel.socket || !channel.socket->is_open()) return;
            if (!ec) on_packet_(std::span<const std::uint8_t>(channel.buffer.data(), n), channel.from, false);
            else log::debug(log::discovery, "mDNS receive failed", {{"error", ec.message()}});
            receive(channel);
        });
}

// Waits until a datagram is there, then reads it with its destination address.
void Transport::receive_with_destinations(Channel& channel) {
    channel.socket->async_wait(udp::socket::wait_read, [this, &channel](boost::system::error_code ec) {
        if (ec == boost::asio::error::operation_aborted || !channel.socket || !channel.socket->is_open()) return;
        std::optional<ip::address> to;
        std::size_t n = 0;
        if (!ec) n = receive_datagram(*channel.socket, channel.buffer, channel.from, to, ec);
        if (!ec) {
            bool direct = to && !to->is_multicast();
            on_packet_(std::span<const std::uint8_t>(channel.buffer.data(), n), channel.from, direct);
        } else if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) {
            log::debug(log::discovery, "mDNS receive failed", {{"error", ec.message()}});
        }
        receive_with_destinations(channel);
    });
}

void Transport::update_interfaces(const std::vector<NetInterface>& interfaces) {
    boost::system::error_code ec;
    for (const auto& old : joined_) {
        const auto* now = find_index(interfaces, old.index);
        // This test must match the one in the join loop, because what is left here is joined again
        // there. If interface 3 gains its first IPv6 address, its IPv4 group is left and rejoined
        // as well.
        if (now && first_v4(*now) == first_v4(old) && has_v6(*now) == has_v6(old)) continue;
        if (auto a = first_v4(old); a && v4_.socket) v4_.socket->set_option(ip::multicast::leave_group(group_v4, *a), ec);
        if (has_v6(old) && v6_.socket) v6_.socket->set_option(ip::multicast::leave_group(group_v6, old.index), ec);
    }
    for (const auto& iface : interfaces) {
        const auto* before = find_index(joined_, iface.index);
        if (before && first_v4(*before) == first_v4(iface) && has_v6(*before) == has_v6(iface)) continue;
        if (auto a = first_v4(iface); a && v4_.socket) {
            v4_.socket->set_option(ip::multicast::join_group(group_v4, *a), ec);
            if (ec) log::debug(log::discovery, "joining the IPv4 mDNS group failed", {{"interface", iface.name}, {"error", ec.message()}});
        }
        if (has_v6(iface) && v6_.socket) {
            v6_.socket->set_option(ip::multicast::join_group(group_v6, iface.index), ec);
            if (ec) log::debug(log::discovery, "joining the IPv6 mDNS group failed", {{"interface", iface.name}, {"error", ec.message()}});
        }
    }
    joined_ = interfaces;
}

void Transport::send_multicast(const NetInterface& iface, std::span<const std::uint8_t> packet) {
    boost::system::error_code ec;
    if (auto a = first_v4(iface); a && v4_.socket) {
        // One socket serves all interfaces, so the outgoing one is chosen before each send. If
        // that fails the send is skipped, since the packet would otherwise leave by whichever
        // interface was set before.
        v4_.socket->set_option(ip::multicast::outbound_interface(*a), ec);
        if (!ec) v4_.socket->send_to(boost::asio::buffer(packet.data(), packet.size()), udp::endpoint(group_v4, mdns_port), 0, ec);
        if (ec) log::debug(log::discovery, "mDNS send failed", {{"interface", iface.name}, {"error", ec.message()}});
    }
    if (has_v6(iface) && v6_.socket) {
        v6_.socket->set_option(ip::multicast::outbound_interface(iface.index), ec);
        // The group is link-local and needs a scope, which goes on a copy because the constant is
        // shared by all interfaces.
        auto group = group_v6;
        group.scope_id(iface.index);
        if (!ec) v6_.socket->send_to(boost::asio::buffer(packet.data(), packet.size()), udp::endpoint(group, mdns_port), 0, ec);
        if (ec) log::debug(log::discovery, "mDNS send failed", {{"interface", iface.name}, {"error", ec.message()}});
    }
}

void Transport::send_to(const udp::endpoint& to, std::span<const std::uint8_t> packet) {
    auto& channel = to.address().is_v6() ? v6_ : v4_;
    if (!channel.socket) return;
    boost::system::error_code ec;
    channel.socket->send_to(boost::asio::buffer(packet.data(), packet.size()), to, 0, ec);
    if (ec) log::debug(log::discovery, "mDNS unicast send failed", {{"to", to.address().to_string()}, {"error", ec.message()}});
}

// The optionals stay engaged after closing, so a later send fails with a logged error, while
// pending receives end as aborted.
void Transport::close() {
    boost::system::error_code ec;
    if (v4_.socket) v4_.socket->close(ec);
    if (v6_.socket) v6_.socket->close(ec);
}

} // namespace corvane::mdns
