// Wire form of messages, with suffix compression of names.
#include "discovery/packet.hpp"

#include <map>
#include <string>

namespace corvane::mdns {
namespace {

// Appends big-endian fields to one growing buffer. The offsets in suffixes_ are positions in that
// buffer, so with compression on, a Writer has to start at the first header byte and hold exactly
// one message.
class Writer {
public:
    explicit Writer(bool compress) : compress_(compress) {}

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
        out_.push_back(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v >> 16));
        u16(static_cast<std::uint16_t>(v));
    }
    void bytes(const std::uint8_t* data, std::size_t size) { out_.insert(out_.end(), data, data + size); }
    void text(const std::string& s) { bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

    // Writes the labels; each suffix already written is replaced by a pointer to it. Suffixes
    // match byte for byte so that names keep their case.
    void name(const DnsName& name, bool lower = false) {
        for (std::size_t i = 0; i < name.labels.size(); ++i) {
            std::string key = suffix_key(name, i, lower);
            if (compress_) {
                if (auto found = suffixes_.find(key); found != suffixes_.end()) {
                    // The two top bits mark a pointer and the other 14 hold the offset, so a
                    // suffix first written at byte 12 becomes C0 0C. A pointer ends the name,
                    // hence the return before the closing zero byte.
                    u16(static_cast<std::uint16_t>(0xC000 | found->second));
                    return;
                }
                // A pointer cannot reach offset 0x4000 or beyond, so later suffixes are written in
                // full and not remembered. The entry is made before the label goes out, so that
                // the offset is that of its length byte.
                if (out_.size() < 0x4000) suffixes_.emplace(std::move(key), static_cast<std::uint16_t>(out_.size()));
            }
            const auto& label = lower ? ascii_lower(name.labels[i]) : name.labels[i];
            // Relies on labels of at most 63 bytes: a length with both top bits set would read as
            // a pointer.
            u8(static_cast<std::uint8_t>(label.size()));
            text(label);
        }
        u8(0);
    }

    void record_data(const ResourceRecord& r, bool lower_names) {
        std::visit([&](const auto& d) { data(d, lower_names); }, r.data);
    }

    void record(const ResourceRecord& r) {
        name(r.name);
        u16(r.type);
        u16(static_cast<std::uint16_t>(r.rclass | (r.cache_flush ? class_top_bit : 0)));
        u32(r.ttl);
        // The data length is known only after names in it are compressed, so two zero bytes hold
        // its place and are patched afterwards. A PTR target seen in full before takes one
        // pointer, giving 00 02.
        auto length_at = out_.size();
        u16(0);
        record_data(r, false);
        auto length = out_.size() - length_at - 2;
        out_[length_at] = static_cast<std::uint8_t>(length >> 8);
        out_[length_at + 1] = static_cast<std::uint8_t>(length);
    }

    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    // Each label is preceded by its length so that different splits give different keys: "ab","c"
    // becomes 2ab1c, while "a","bc" becomes 1a2bc.
    static std::string suffix_key(const DnsName& name, std::size_t first, bool lower) {
        std::string key;
        for (std::size_t i = first; i < name.labels.size(); ++i) {
            key += static_cast<char>(name.labels[i].size());
            key += lower ? ascii_lower(name.labels[i]) : name.labels[i];
        }
        return key;
    }

    void data(const std::vector<std::uint8_t>& raw, bool) { bytes(raw.data(), raw.size()); }
    void data(const std::array<std::uint8_t, 4>& a, bool) { bytes(a.data(), a.size()); }
    void data(const std::array<std::uint8_t, 16>& a, bool) { bytes(a.data(), a.size()); }
    void data(const DnsName& target, bool lower) { name(target, lower); }
    void data(const SrvData& srv, bool lower) {
        u16(srv.priority);
        u16(srv.weight);
        u16(srv.port);
        name(srv.target, lower);
    }
    void data(const std::vector<std::string>& strings, bool) {
        if (strings.empty()) u8(0); // a TXT record always holds at least one (empty) string
        for (const auto& s : strings) {
            u8(static_cast<std::uint8_t>(s.size()));
            text(s);
        }
    }
    void data(const NsecData& nsec, bool lower) {
        // The next name goes out uncompressed, as plain DNS readers expect.
        bool was = compress_;
        compress_ = false;
        name(nsec.next, lower);
        compress_ = was;
        // Bits count from the top of each byte: type 1 sets 0x40 in byte 0 and type 33 sets 0x40
        // in byte 4, so five bytes are sent for that pair. Trailing zero bytes are left out.
        std::uint8_t bitmap[32] = {};
        std::size_t used = 0;
        for (auto type : nsec.types) {
            if (type >= 256) continue;
            bitmap[type / 8] |= static_cast<std::uint8_t>(0x80 >> (type % 8));
            used = std::max<std::size_t>(used, type / 8 + 1);
        }
        if (used == 0) return;
        u8(0);
        u8(static_cast<std::uint8_t>(used));
        bytes(bitmap, used);
    }

    bool compress_;
    std::vector<std::uint8_t> out_;
    std::map<std::string, std::uint16_t> suffixes_;
};

} // namespace

// Compression stays off because pointers depend on where a record sits in a message, and equal
// data would then give different bytes.
std::vector<std::uint8_t> canonical_data(const ResourceRecord& record, bool lower_names) {
    Writer w(false);
    w.record_data(record, lower_names);
    return w.take();
}

bool same_record(const ResourceRecord& a, const ResourceRecord& b) {
    return a.type == b.type && a.rclass == b.rclass && a.name == b.name && canonical_data(a) == canonical_data(b);
}

std::vector<std::uint8_t> write_message(const Message& m) {
    Writer w(true);
    w.u16(m.id);
    w.u16(m.flags);
    w.u16(static_cast<std::uint16_t>(m.questions.size()));
    w.u16(static_cast<std::uint16_t>(m.answers.size()));
    w.u16(static_cast<std::uint16_t>(m.authorities.size()));
    w.u16(static_cast<std::uint16_t>(m.additionals.size()));
    for (const auto& q : m.questions) {
        w.name(q.name);
        w.u16(q.type);
        w.u16(static_cast<std::uint16_t>(q.qclass | (q.unicast_response ? class_top_bit : 0)));
    }
    // Must follow the order of the counts in the header, since a reader tells the sections apart
    // by those counts alone.
    for (const auto* section : {&m.answers, &m.authorities, &m.additionals})
        for (const auto& r : *section) w.record(r);
    return w.take();
}

} // namespace corvane::mdns
