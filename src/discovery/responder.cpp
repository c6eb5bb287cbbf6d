#include "discovery/responder.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "discovery/answering.hpp"
#include "discovery/interfaces.hpp"
#include "discovery/links.hpp"
#include "discovery/packet.hpp"
#include "discovery/transport.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <future>
#include <map>
#include <random>
#include <thread>

namespace corvane::mdns {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using boost::asio::ip::udp;

namespace {

constexpr auto interface_poll_interval = 3s;
constexpr int probe_count = 3;
constexpr auto probe_interval = 250ms;
constexpr int announce_count = 3;
// A record goes out by multicast on a link at most once a second; a probe for our name is
// answered sooner, to defend the name (RFC 6762, section 6).
constexpr auto multicast_gap = 1000ms;
constexpr auto probe_defence_gap = 250ms;
// A query with the TC bit is followed by more of its known answers: its answers wait for them
// (RFC 6762, section 7.2). Bounded, as anyone on the link may send such queries.
constexpr int truncated_wait_min_ms = 400;
constexpr int truncated_wait_max_ms = 500;
constexpr std::size_t truncated_queries_max = 32;
constexpr std::size_t truncated_records_max = 512;

HostAddresses addresses_of(const NetInterface& iface) {
    HostAddresses out;
    for (const auto& a : iface.addresses) {
        if (a.address.is_v4()) out.v4.push_back(a.address.to_v4().to_bytes());
        else out.v6.push_back(a.address.to_v6().to_bytes());
    }
    return out;
}

std::string record_key(unsigned index, const ResourceRecord& r) {
    auto data = canonical_data(r);
    return fmt::format("{}/{}/{}/{}", index, r.type, ascii_lower(r.name.to_text()), to_hex(data.data(), data.size()));
}

} // namespace

struct Responder::Impl {
    // Idle lasts until a service is registered. While probing, queries are not answered because
    // the names are not yet ours; announcing and established both answer.
    enum class State { idle, probing, announcing, established };

    // Declared before the transport and the timers so that it is destroyed after them; they are
    // bound to it.
    boost::asio::io_context io;
    // Keeps run() from returning when no handler is pending, which would leave jobs posted by
    // run_on_thread waiting forever.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::unique_ptr<Transport> transport;
    // Shared by probing and announcing. Setting a new expiry cancels the pending wait, so
    // restarting the probes also drops an announcement that was still due.
    boost::asio::steady_timer step_timer{io};
    boost::asio::steady_timer poll_timer{io};
    std::thread thread;
    std::mt19937 rng;

    std::vector<NetInterface> interfaces;
    std::optional<ServiceInfo> service;
    State state = State::idle;
    int step = 0;
    bool announced = false; // records may sit in caches: goodbyes are owed
    std::map<std::string, Clock::time_point> last_multicast;
    // Truncated queries waiting for the rest of their known answers, by sender.
    struct TruncatedQuery {
        Message query;
        unsigned iface_index = 0;
        std::shared_ptr<boost::asio::steady_timer> timer;
    };
    std::map<udp::endpoint, TruncatedQuery> truncated;
    std::deque<Clock::time_point> recent_conflicts;

    Impl() {
        std::array<std::uint8_t, 8> seed_bytes{};
        platform::fill_random(seed_bytes);
        std::seed_seq seed(seed_bytes.begin(), seed_bytes.end());
        rng.seed(seed);
    }

    std::chrono::milliseconds random_ms(int low, int high) {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(low, high)(rng));
    }

    // ---- Records -------------------------------------------------------------------------

    std::vector<ResourceRecord> records_on(const NetInterface& iface) const {
        return service ? service_records(*service, addresses_of(iface)) : std::vector<ResourceRecord>{};
    }

    // Every record on any interface: what a claim must differ from to be a conflict.
    std::vector<ResourceRecord> all_records() const {
        // The PTR, SRV and TXT records come out the same for each interface and are kept once;
        // address records add what differs.
        std::vector<ResourceRecord> out;
        for (const auto& iface : interfaces)
            for (auto& r : records_on(iface))
                if (std::none_of(out.begin(), out.end(), [&](const auto& x) { return same_record(x, r); }))
                    out.push_back(std::move(r));
        // With no interfaces the service still has its names, so the records that need no address
        // are returned.
        if (out.empty() && service) out = service_records(*service, {});
        return out;
    }

    const NetInterface* interface_for(const udp::endpoint& from) const {
        // IPv6 link-local addresses can repeat on different links, so the scope id is needed to
        // tell which one a packet came from. IPv4 has none and passes 0.
        auto address = from.address();
        return link_of(interfaces, address, address.is_v6() ? address.to_v6().scope_id() : 0);
    }

    // ---- Sending -------------------------------------------------------------------------

    // The message without the records multicast on `iface` less than `gap` ago.
    Message without_recent(Message message, const NetInterface& iface, Clock::duration gap) const {
        // The same record can pass or fail depending on the gap: sent 400 ms ago, it is dropped
        // for an ordinary query (1000 ms) but kept when answering a probe (250 ms). Authorities
        // are left as they are.
        auto now = Clock::now();
        auto recent = [&](const ResourceRecord& r) {
            auto found = last_multicast.find(record_key(iface.index, r));
            return found != last_multicast.end() && now - found->second < gap;
        };
        std::erase_if(message.answers, recent);
        std::erase_if(message.additionals, recent);
        return message;
    }

    // Responses meant for the group go through here so that their records are timed. Probes go
    // straight to the transport: a record merely proposed must not count as recently sent, or the
    // first answers would be held back.
    void multicast(const NetInterface& iface, const Message& message) {
        transport->send_multicast(iface, write_message(message));
        auto now = Clock::now();
        for (const auto* section : {&message.answers, &message.additionals})
            for (const auto& r : *section) last_multicast[record_key(iface.index, r)] = now;
    }

    // ttl_override matters only for a goodbye, where a TTL of 0 tells listeners to drop the
    // record. Each interface gets its own addresses and not those of the others.
    void announce_on(const NetInterface& iface, std::uint32_t ttl_override, bool goodbye) {
        Reply reply;
        reply.answers = records_on(iface);
        if (goodbye)
            for (auto& r : reply.answers) r.ttl = ttl_override;
        multicast(iface, response_message(std::move(reply)));
    }

    void send_goodbyes() {
        // The goodbyes are built from the current service, so this has to run before a rename;
        // afterwards the old names could no longer be withdrawn. Clearing announced makes a second
        // call do nothing.
        if (!announced) return;
        for (const auto& iface : interfaces) announce_on(iface, 0, true);
        announced = false;
    }

    // The first probe asks for unicast answers, so that a defender can answer at once rather
    // than wait for its multicast rate limit; the later ones ask for multicast (RFC 6762, 8.1).
    Message probe_on(const NetInterface& iface, bool first) const {
        Message m;
        for (const auto& name : {service->instance_name(), service->host})
            m.questions.push_back({name, rr_type::any, class_in, first});
        for (auto& r : records_on(iface))
            if (r.cache_flush) m.authorities.push_back(std::move(r));
        return m;
    }

    // ---- Probing and announcing ------------------------------------------------------------

    void begin_probing(std::chrono::milliseconds delay) {
        // May be called in any state with a service registered, and starts the count over.
        // announced is left alone, because records sent earlier may still be cached while the
        // names are probed again.
        state = State::probing;
        step = 0;
        step_timer.expires_after(delay);
        step_timer.async_wait([this](boost::system::error_code ec) {
            if (!ec) probe_step();
        });
    }

    void probe_step() {
        if (step < probe_count) {
            for (const auto& iface : interfaces)
                transport->send_multicast(iface, write_message(probe_on(iface, step == 0)));
            ++step;
            step_timer.expires_after(probe_interval);
            step_timer.async_wait([this](boost::system::error_code ec) {
                if (!ec) probe_step();
            });
            return;
        }
        state = State::announcing;
        step = 0;
        announce_step();
    }

    void announce_step() {
        for (const auto& iface : interfaces) announce_on(iface, 0, false);
        // With no interfaces nothing was sent and no goodbye is owed, but a debt from an earlier
        // round must survive.
        announced = announced || !interfaces.empty();
        // step is raised before it is used for the delay: after the first announcement it is 1,
        // giving 1 s, then 2, giving 2 s. The three announcements thus leave at 0, 1 and 3 s.
        if (++step >= announce_count) {
            state = State::established;
            log::debug(log::discovery, "mDNS names established",
                       {{"instance", service->instance_name().to_text()}, {"host", service->host.to_text()}});
            return;
        }
        // One second, then doubling.
        step_timer.expires_after(std::chrono::seconds(1 << (step - 1)));
        step_timer.async_wait([this](boost::system::error_code ec) {
            if (!ec) announce_step();
        });
    }

    // ---- Conflicts -----------------------------------------------------------------------

    std::chrono::milliseconds conflict_backoff() {
        // Counts conflicts met while probing over a sliding ten seconds, this one included. The
        // 15th within that time gets the fixed 5 s delay; before that a random delay up to 250 ms
        // keeps hosts from probing in step.
        auto now = Clock::now();
        recent_conflicts.push_back(now);
        while (!recent_conflicts.empty() && now - recent_conflicts.front() > 10s) recent_conflicts.pop_front();
        // Many conflicts in a short time: slow down rather than flood the link.
        return recent_conflicts.size() >= 15 ? std::chrono::milliseconds(5000) : random_ms(0, 250);
    }

    // names must not be empty, since the first one is logged.
    void on_conflict(const std::vector<DnsName>& names) {
        if (state != State::probing) {
            // An established name is probed again; the probe decides whether to rename.
            log::debug(log::discovery, "mDNS record conflict, probing again", {{"name", names.front().to_text()}});
            begin_probing(random_ms(0, 250));
            return;
        }
        // Probing may be a second round for names already announced. Those records have to be
        // withdrawn here, while service still holds the old names.
        send_goodbyes();
        for (const auto& name : names) {
            if (name == service->instance_name()) {
                auto renamed = next_instance_name(service->instance);
                log::info(log::discovery, "mDNS instance name taken, renaming",
                          {{"name", service->instance}, {"new_name", renamed}});
                service->instance = renamed;
            } else if (name == service->host) {
                auto renamed = next_host_label(service->host.labels.front());
                log::info(log::discovery, "mDNS host name taken, renaming",
                          {{"host", service->host.to_text()}, {"new_label", renamed}});
                service->host.labels.front() = renamed;
            }
        }
        begin_probing(conflict_backoff());
    }

    // A simultaneous probe for one of our names: the lexicographically later record set wins.
    bool lost_tiebreak(const Message& query, const NetInterface* iface) const {
        auto ours_all = all_records();
        for (const auto& name : {service->instance_name(), service->host}) {
            std::vector<ResourceRecord> theirs;
            for (const auto& r : query.authorities)
                if (r.name == name) theirs.push_back(r);
            // A record we also hold is no contest, so theirs must contain at least one that
            // differs from ours on every interface. If the query proposes nothing for this name,
            // theirs is empty and the name is skipped.
            bool foreign = std::any_of(theirs.begin(), theirs.end(), [&](const auto& r) {
                return std::none_of(ours_all.begin(), ours_all.end(), [&](const auto& o) { return same_record(o, r); });
            });
            if (!foreign) continue; // our own probe come back, or identical records
            std::vector<ResourceRecord> ours;
            // Only the records for the link in question are compared, as these are what our probe
            // there carried. The conditional yields a temporary vector in both cases, so moving
            // records out leaves ours_all whole for the next name.
            for (auto& r : iface ? records_on(*iface) : ours_all)
                if (r.cache_flush && r.name == name) ours.push_back(std::move(r));
            if (compare_probes(ours, theirs) < 0) return true;
        }
        return false;
    }

    // ---- Receiving -----------------------------------------------------------------------

    // `direct`: sent to this host's address, not to the group.
    void on_packet(std::span<const std::uint8_t> bytes, const udp::endpoint& from, bool direct) {
        if (!service) return;
        auto message = parse_message(bytes);
        if (!message) {
            log::debug(log::discovery, "ignoring malformed mDNS packet",
                       {{"from", from.address().to_string()}, {"error", message.error().to_string()}});
            return;
        }
        if ((message->flags & flags::opcode_mask) != 0) return;
        // Only our own links are heard: a routed host gets no answers and forces no renames.
        const NetInterface* iface = interface_for(from);
        if (!iface) return;
        if (message->is_response()) {
            if (from.port() != mdns_port || (message->flags & 0x000F) != 0) return;
            if (auto names = conflicting_names(*message, all_records()); !names.empty()) on_conflict(names);
            return;
        }
        if (state == State::probing) {
            if (lost_tiebreak(*message, iface)) {
                log::debug(log::discovery, "lost a simultaneous mDNS probe, waiting");
                begin_probing(1000ms);
            }
            return;
        }
        if (state == State::idle) return;
        // A query sent to this host alone is answered as if each question asked for a unicast
        // answer (RFC 6762, 5.5); a querier not on port 5353 gets its own kind of reply anyway.
        if (direct && from.port() == mdns_port)
            for (auto& q : message->questions) q.unicast_response = true;
        if (collect_truncated(*message, from, *iface)) return;
        answer(*message, from, *iface, false);
    }

    // A query with the TC bit, or a later packet of the same sender while it waits: the answers
    // go out 400-500 ms after the first, without the records any of its packets knew.
    bool collect_truncated(const Message& message, const udp::endpoint& from, const NetInterface& iface) {
        if (auto waiting = truncated.find(from); waiting != truncated.end()) {
            auto& query = waiting->second.query;
            auto room = [&] { return query.answers.size() + query.questions.size() < truncated_records_max; };
            for (const auto& q : message.questions)
                if (room()) query.questions.push_back(q);
            for (const auto& r : message.answers)
                if (room()) query.answers.push_back(r);
            return true;
        }
        if (!(message.flags & flags::truncated) || truncated.size() >= truncated_queries_max) return false;
        auto wait = random_ms(truncated_wait_min_ms, truncated_wait_max_ms);
        auto timer = std::make_shared<boost::asio::steady_timer>(io, wait);
        truncated.emplace(from, TruncatedQuery{message, iface.index, timer});
        timer->async_wait([this, from](boost::system::error_code ec) {
            if (ec) return;
            auto waiting = truncated.find(from);
            if (waiting == truncated.end()) return;
            auto pending = std::move(waiting->second);
            truncated.erase(waiting);
            for (const auto& i : interfaces)
                if (i.index == pending.iface_index && state != State::idle && state != State::probing)
                    answer(pending.query, from, i, true);
        });
        return true;
    }

    // `waited`: the query already waited for its known answers, which stands for the delay of
    // shared answers.
    void answer(const Message& query, const udp::endpoint& from, const NetInterface& iface, bool waited) {
        auto ours = records_on(iface);
        auto now = Clock::now();
        auto recently = [&](const ResourceRecord& r) {
            auto found = last_multicast.find(record_key(iface.index, r));
            return found != last_multicast.end() && now - found->second < std::chrono::seconds(r.ttl) / 4;
        };
        auto replies = answer_query(query, ours, recently);
        if (from.port() != mdns_port) {
            // A plain DNS client asking the group: one unicast reply it can understand.
            Reply all = std::move(replies.multicast);
            for (auto& r : replies.unicast.answers) all.answers.push_back(std::move(r));
            for (auto& r : replies.unicast.additionals) all.additionals.push_back(std::move(r));
            if (!all.empty()) transport->send_to(from, write_message(legacy_reply(query, std::move(all))));
            return;
        }
        if (!replies.unicast.empty()) transport->send_to(from, write_message(response_message(std::move(replies.unicast))));
        if (replies.multicast.empty()) return;
        bool spread = replies.multicast.holds_shared && !waited;
        auto delay = spread ? random_ms(20, 120) : std::chrono::milliseconds(0);
        Clock::duration gap = query.authorities.empty() ? multicast_gap : probe_defence_gap;
        auto message = std::make_shared<Message>(response_message(std::move(replies.multicast)));
        auto timer = std::make_shared<boost::asio::steady_timer>(io, delay);
        timer->async_wait([this, timer, message, index = iface.index, gap](boost::system::error_code ec) {
            if (ec) return;
            // Judged when sending: a query a moment ago may have sent these records meanwhile.
            for (const auto& i : interfaces)
                if (i.index == index)
                    if (auto fresh = without_recent(*message, i, gap); !fresh.answers.empty()) multicast(i, fresh);
        });
    }

    // ---- Interfaces ----------------------------------------------------------------------

    void poll_interfaces() {
        poll_timer.expires_after(interface_poll_interval);
        poll_timer.async_wait([this](boost::system::error_code ec) {
            if (ec) return;
            auto now = multicast_interfaces();
            if (now != interfaces) interfaces_changed(std::move(now));
            // Set again only after the change is handled, so polls cannot overlap.
            poll_interfaces();
        });
    }

    void interfaces_changed(std::vector<NetInterface> now) {
        log::debug(log::discovery, "network interfaces changed", {{"count", now.size()}});
        // Withdraw addresses that went away from interfaces that are still there.
        if (announced)
            for (const auto& old : interfaces)
                for (const auto& fresh : now)
                    if (fresh.index == old.index && fresh.addresses != old.addresses) {
                        Reply gone;
                        auto current = records_on(fresh);
                        for (auto& r : records_on(old))
                            if (std::none_of(current.begin(), current.end(), [&](const auto& c) { return same_record(c, r); })) {
                                r.ttl = 0;
                                gone.answers.push_back(std::move(r));
                            }
                        if (!gone.empty()) multicast(fresh, response_message(std::move(gone)));
                    }
        transport->update_interfaces(now);
        // Replaced only after the goodbyes, which need the old addresses to compare with.
        interfaces = std::move(now);
        // A new link may already have another holder of our names, so they are probed again before
        // being announced there.
        if (service) begin_probing(random_ms(0, 250));
    }

    // Runs `job` on the responder thread and waits for its result.
    template <class F>
    auto run_on_thread(F job) -> decltype(job()) {
        // Callers can capture locals by reference, because get() blocks until the job has run; it
        // also rethrows what the job threw. Never call this on the responder thread, which would
        // then wait for itself.
        std::packaged_task<decltype(job())()> task(std::move(job));
        auto result = task.get_future();
        boost::asio::post(io, [&task] { task(); });
        return result.get();
    }
};

Responder::Responder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<Responder>> Responder::start() {
    auto impl = std::make_unique<Impl>();
    Impl* raw = impl.get();
    auto transport =
        Transport::open(raw->io, [raw](std::span<const std::uint8_t> bytes, const udp::endpoint& from, bool direct) {
            raw->on_packet(bytes, from, direct);
        });
    if (!transport) return transport.error();
    raw->transport = std::move(*transport);
    raw->interfaces = multicast_interfaces();
    raw->transport->update_interfaces(raw->interfaces);
    raw->poll_interfaces();
    raw->thread = std::thread([raw] { raw->io.run(); });
    return std::unique_ptr<Responder>(new Responder(std::move(impl)));
}

Result<void> Responder::register_service(ServiceInfo info) {
    return impl_->run_on_thread([this, &info]() -> Result<void> {
        if (impl_->service) return Error("a service is already registered");
        impl_->service = std::move(info);
        // Success means that probing is scheduled, not that the names are established; they may
        // still be changed by a conflict.
        impl_->begin_probing(impl_->random_ms(0, 250));
        return ok();
    });
}

Responder::~Responder() {
    impl_->run_on_thread([this] {
        impl_->send_goodbyes();
        for (auto& [from, waiting] : impl_->truncated) waiting.timer->cancel();
        impl_->truncated.clear();
        impl_->step_timer.cancel();
        impl_->poll_timer.cancel();
        impl_->transport->close();
    });
    impl_->work.reset();
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

} // namespace corvane::mdns
