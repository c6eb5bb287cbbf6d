// Strict parsing of received messages: every read is bounds-checked and compression pointers
// must point strictly backwards, so hostile packets end in an error, never a loop or overrun.
#include "discovery/packet.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace corvane::mdns {
namespace {

// Smallest possible question (root name, type, class) and record (plus TTL and data length).
constexpr std::size_t min_question_size = 5;
// 1 + 2 + 2 + 4 + 2 bytes.
constexpr std::size_t min_record_size = 11;

// Walks one packet from front to back, with `pos_` as the next unread byte. `pos_` never passes
// the end of the packet, which keeps the subtraction in `remaining` from wrapping. After an error
// `pos_` may stand in the middle of an item, so reading must stop there. The span does not own its
// bytes, so the packet must outlive the reader.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> packet) : p_(packet) {}

    std::size_t pos() const { return pos_; }
    std::size_t remaining() const { return p_.size() - pos_; }

    // Network byte order, high byte first: 0x01 0x02 reads as 258.
    Result<std::uint16_t> u16() {
        if (remaining() < 2) return Error(fmt::format("packet ends at offset {} inside a field", pos_));
        auto v = static_cast<std::uint16_t>((p_[pos_] << 8) | p_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    Result<std::uint32_t> u32() {
        auto hi = u16();
        if (!hi) return hi.error();
        auto lo = u16();
        if (!lo) return lo.error();
        return (std::uint32_t{*hi} << 16) | *lo;
    }

    // Reads a possibly compressed name at the current position. Each pointer must point before
    // the place the previous jump went to (or the name's start), so the walk always ends.
    Result<DnsName> name() {
        DnsName out;
        // `cursor` follows the pointers, while `pos_` stays at the name's start until it is known
        // where the name ends in place.
        std::size_t cursor = pos_;
        std::size_t bound = pos_;
        // Starts at 1 for the final zero byte, counted as in `DnsName::wire_size`.
        std::size_t wire = 1;
        bool jumped = false;
        while (true) {
            if (cursor >= p_.size()) return Error(fmt::format("name at offset {} runs past the packet", pos_));
            std::uint8_t len = p_[cursor];
            if (len == 0) {
                // After a jump `pos_` already stands behind the first pointer, and moving it here
                // would resume reading in an earlier part of the packet.
                if (!jumped) pos_ = cursor + 1;
                return out;
            }
            if ((len & 0xC0) == 0xC0) {
                if (cursor + 1 >= p_.size()) return Error("compression pointer cut off by the end of the packet");
                // The low 14 bits are an offset from the start of the packet: 0xC0 0x0C points to
                // 12.
                std::size_t target = ((len & 0x3F) << 8) | p_[cursor + 1];
                // For a name starting at 12 with a pointer back to 12, target and bound are equal
                // and the name is refused. Accepting equality would allow an endless loop.
                if (target >= bound)
                    return Error(fmt::format("compression pointer at offset {} does not point backwards", cursor));
                // A pointer ends the name in place, so the next field follows its two bytes. Later
                // jumps must not change this.
                if (!jumped) pos_ = cursor + 2;
                jumped = true;
                bound = target;
                cursor = target;
                continue;
            }
            // Leaves only lengths 1 to 63 for the code below, which matches `max_label_size`.
            if (len & 0xC0) return Error(fmt::format("unsupported label type {:#x}", len & 0xC0));
            if (cursor + 1 + len > p_.size()) return Error("label runs past the packet");
            wire += 1 + len;
            // Compression lets a short packet spell out a long name, so the expanded size is what
            // counts.
            if (wire > max_name_wire_size) return Error("name longer than 255 bytes");
            out.labels.emplace_back(reinterpret_cast<const char*>(p_.data() + cursor + 1), len);
            cursor += 1 + len;
        }
    }

    Result<Question> question() {
        Question q;
        auto n = name();
        if (!n) return n.error();
        q.name = std::move(*n);
        auto type = u16();
        if (!type) return type.error();
        auto qclass = u16();
        if (!qclass) return qclass.error();
        q.type = *type;
        // The top bit of the class is a flag in mDNS and is split off: 0x8001 means class 1 with a
        // unicast response wanted. Records use the same bit for cache flush.
        q.unicast_response = (*qclass & class_top_bit) != 0;
        q.qclass = *qclass & ~class_top_bit;
        return q;
    }

    Result<ResourceRecord> record() {
        ResourceRecord r;
        auto n = name();
        if (!n) return n.error();
        r.name = std::move(*n);
        auto type = u16();
        if (!type) return type.error();
        auto rclass = u16();
        if (!rclass) return rclass.error();
        auto ttl = u32();
        if (!ttl) return ttl.error();
        auto length = u16();
        if (!length) return length.error();
        r.type = *type;
        r.cache_flush = (*rclass & class_top_bit) != 0;
        r.rclass = *rclass & ~class_top_bit;
        r.ttl = *ttl;
        // Must come before `end` is used: `record_data` indexes the packet up to `end` and relies
        // on it lying inside.
        if (*length > remaining())
            return Error(fmt::format("record data of {} bytes runs past the packet", *length));
        std::size_t end = pos_ + *length;
        auto data = record_data(r.type, end);
        if (!data) return data.error().context(fmt::format("record of type {}", r.type));
        // Catches data with bytes left over, such as an SRV record whose name ends early;
        // otherwise the next record would be read from the wrong place.
        if (pos_ != end) return Error(fmt::format("record of type {} does not fill its data length", r.type));
        r.data = std::move(*data);
        return r;
    }

private:
    // The size must match exactly, so the copy of N bytes stays within the record.
    template <std::size_t N>
    Result<RecordData> fixed(std::size_t end) {
        if (end - pos_ != N) return Error(fmt::format("address data of {} bytes, expected {}", end - pos_, N));
        std::array<std::uint8_t, N> a{};
        std::copy_n(p_.begin() + static_cast<std::ptrdiff_t>(pos_), N, a.begin());
        pos_ = end;
        return RecordData{a};
    }

    // `name` checks only against the packet, so the record's own end is checked afterwards. A
    // pointer may lead outside the record, since `pos_` counts just the bytes in place. Passing
    // also keeps later `end - pos_` subtractions from wrapping.
    Result<DnsName> name_within(std::size_t end) {
        auto n = name();
        if (!n) return n.error();
        if (pos_ > end) return Error("name runs past the record data");
        return n;
    }

    Result<RecordData> record_data(std::uint16_t type, std::size_t end) {
        switch (type) {
        case rr_type::a: return fixed<4>(end);
        case rr_type::aaaa: return fixed<16>(end);
        case rr_type::ptr: {
            auto n = name_within(end);
            if (!n) return n.error();
            return RecordData{std::move(*n)};
        }
        case rr_type::srv: {
            // Three 16-bit fields and at least one byte of name. This check is what allows the
            // three reads below to be dereferenced untested.
            if (end - pos_ < 7) return Error("service data too short");
            SrvData srv;
            srv.priority = *u16();
            srv.weight = *u16();
            srv.port = *u16();
            auto n = name_within(end);
            if (!n) return n.error();
            srv.target = std::move(*n);
            return RecordData{std::move(srv)};
        }
        case rr_type::txt: {
            std::vector<std::string> strings;
            // Each string has a length byte in front, so "a=1" takes four bytes. Empty data gives
            // an empty list, and a zero length gives an empty string.
            while (pos_ < end) {
                std::size_t len = p_[pos_];
                if (pos_ + 1 + len > end) return Error("text string runs past the record data");
                strings.emplace_back(reinterpret_cast<const char*>(p_.data() + pos_ + 1), len);
                pos_ += 1 + len;
            }
            return RecordData{std::move(strings)};
        }
        case rr_type::nsec: {
            NsecData nsec;
            auto n = name_within(end);
            if (!n) return n.error();
            nsec.next = std::move(*n);
            while (pos_ < end) {
                if (end - pos_ < 2) return Error("type bitmap header cut off");
                std::size_t window = p_[pos_];
                std::size_t len = p_[pos_ + 1];
                // A window covers 256 types, which is 32 bytes of 8 bits.
                if (len == 0 || len > 32 || pos_ + 2 + len > end) return Error("malformed type bitmap");
                // The highest bit of a byte is the lowest type. In window 0, 0x40 in byte 0 is
                // type 1 (A), and 0x08 in byte 3 is 3 * 8 + 4 = 28 (AAAA).
                for (std::size_t i = 0; i < len; ++i)
                    for (int bit = 0; bit < 8; ++bit)
                        if (p_[pos_ + 2 + i] & (0x80 >> bit))
                            nsec.types.insert(static_cast<std::uint16_t>(window * 256 + i * 8 + bit));
                pos_ += 2 + len;
            }
            return RecordData{std::move(nsec)};
        }
        // Other types keep their bytes as they came; compression pointers inside them are not
        // followed.
        default: {
            std::vector<std::uint8_t> raw(p_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                          p_.begin() + static_cast<std::ptrdiff_t>(end));
            pos_ = end;
            return RecordData{std::move(raw)};
        }
        }
    }

    std::span<const std::uint8_t> p_;
    std::size_t pos_ = 0;
};

// Stops at the first bad record, and the error counts from 1. The `reserve` relies on the caller
// having checked `count` against the packet size.
Result<void> read_records(Reader& reader, std::size_t count, std::vector<ResourceRecord>& out, const char* section) {
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto r = reader.record();
        if (!r) return r.error().context(fmt::format("{} record {}", section, i + 1));
        out.push_back(std::move(*r));
    }
    return ok();
}

} // namespace

Result<Message> parse_message(std::span<const std::uint8_t> packet) {
    // The header is six 16-bit fields, so after this check the six reads below cannot fail.
    if (packet.size() < 12) return Error(fmt::format("packet of {} bytes is shorter than a header", packet.size()));
    Reader reader(packet);
    Message m;
    m.id = *reader.u16();
    m.flags = *reader.u16();
    std::size_t qd = *reader.u16(), an = *reader.u16(), ns = *reader.u16(), ar = *reader.u16();
    // Stops a tiny packet from reserving room for up to 65535 entries per section. One question
    // and two records need at least 5 + 22 = 27 bytes, so with 20 left the packet is refused.
    if (qd * min_question_size + (an + ns + ar) * min_record_size > reader.remaining())
        return Error("section counts exceed what the packet can hold");
    m.questions.reserve(qd);
    for (std::size_t i = 0; i < qd; ++i) {
        auto q = reader.question();
        if (!q) return q.error().context(fmt::format("question {}", i + 1));
        m.questions.push_back(std::move(*q));
    }
    // The sections follow one another without markers, so they must be read in this order.
    if (auto r = read_records(reader, an, m.answers, "answer"); !r) return r.error();
    if (auto r = read_records(reader, ns, m.authorities, "authority"); !r) return r.error();
    if (auto r = read_records(reader, ar, m.additionals, "additional"); !r) return r.error();
    return m;
}

} // namespace corvane::mdns
