#include "pairing/qr_data.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace corvane::qr {
namespace {

constexpr int min_version = 1;
constexpr int max_version = 40;

// Level M: error-correction codewords per block and number of blocks, by version.
constexpr std::array<int, 41> ecc_per_block = {
    0,  10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
    26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28};
constexpr std::array<int, 41> block_count = {
    0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
    17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49};

// The longest text any version holds at level M is 5596 digits; longer texts are refused
// before planning.
constexpr std::size_t longest_text = 5596;

constexpr std::string_view alphanumeric_chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

int alphanumeric_value(unsigned char c) {
    auto at = alphanumeric_chars.find(static_cast<char>(c));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool fits_mode(Mode mode, unsigned char c) {
    switch (mode) {
    case Mode::numeric: return c >= '0' && c <= '9';
    case Mode::alphanumeric: return alphanumeric_value(c) >= 0;
    case Mode::byte: return true;
    }
    return false;
}

int count_bits(Mode mode, int version) {
    static constexpr int widths[3][3] = {{10, 12, 14}, {9, 11, 13}, {8, 16, 16}};
    int range = version <= 9 ? 0 : version <= 26 ? 1 : 2;
    return widths[static_cast<int>(mode)][range];
}

int mode_indicator(Mode mode) {
    switch (mode) {
    case Mode::numeric: return 0b0001;
    case Mode::alphanumeric: return 0b0010;
    case Mode::byte: return 0b0100;
    }
    return 0;
}

// A segment of n characters costs ceil(n * rate) bits: 10/3 per digit, 11/2 per
// alphanumeric character, 8 per byte. Counting in sixths of a bit keeps the sums exact.
constexpr std::array<int, 3> sixths_per_char = {20, 33, 48};

std::size_t payload_bits(Mode mode, std::size_t chars) {
    return (chars * sixths_per_char[static_cast<int>(mode)] + 5) / 6;
}

// Modules left for data and error correction once the function patterns are drawn.
int raw_data_modules(int version) {
    int modules = (16 * version + 128) * version + 64;
    if (version >= 2) {
        int align = version / 7 + 2;
        modules -= (25 * align - 10) * align - 55;
        if (version >= 7) modules -= 36;
    }
    return modules;
}

class BitWriter {
public:
    void put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    std::size_t size() const { return used_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
};

void write_segment(BitWriter& out, std::string_view text, const Segment& s, int version) {
    auto chars = text.substr(s.begin, s.end - s.begin);
    out.put(mode_indicator(s.mode), 4);
    out.put(static_cast<std::uint32_t>(chars.size()), count_bits(s.mode, version));
    switch (s.mode) {
    case Mode::numeric:
        for (std::size_t i = 0; i < chars.size(); i += 3) {
            auto group = chars.substr(i, 3);
            std::uint32_t value = 0;
            for (char c : group) value = value * 10 + static_cast<std::uint32_t>(c - '0');
            out.put(value, static_cast<int>(group.size()) * 3 + 1);
        }
        break;
    case Mode::alphanumeric:
        for (std::size_t i = 0; i < chars.size(); i += 2) {
            auto first = static_cast<std::uint32_t>(alphanumeric_value(chars[i]));
            if (i + 1 < chars.size())
                out.put(first * 45 + static_cast<std::uint32_t>(alphanumeric_value(chars[i + 1])), 11);
            else
                out.put(first, 6);
        }
        break;
    case Mode::byte:
        for (char c : chars) out.put(static_cast<unsigned char>(c), 8);
        break;
    }
}

// Multiplication in GF(256) modulo x^8 + x^4 + x^3 + x^2 + 1.
std::uint8_t gf_multiply(std::uint8_t a, std::uint8_t b) {
    unsigned product = 0;
    for (int i = 7; i >= 0; --i) {
        product = (product << 1) ^ ((product >> 7) * 0x11D);
        if ((b >> i) & 1) product ^= a;
    }
    return static_cast<std::uint8_t>(product);
}

// Coefficients of (x - 2^0)(x - 2^1)...(x - 2^(degree-1)), highest first, leading 1 left out.
std::vector<std::uint8_t> rs_generator(int degree) {
    std::vector<std::uint8_t> poly(static_cast<std::size_t>(degree), 0);
    poly.back() = 1;
    std::uint8_t root = 1;
    for (int i = 0; i < degree; ++i) {
        for (std::size_t j = 0; j < poly.size(); ++j) {
            poly[j] = gf_multiply(poly[j], root);
            if (j + 1 < poly.size()) poly[j] ^= poly[j + 1];
        }
        root = gf_multiply(root, 2);
    }
    return poly;
}

// The remainder of data * x^degree divided by the generator: the block's error correction.
std::vector<std::uint8_t> rs_remainder(const std::vector<std::uint8_t>& data,
                                       const std::vector<std::uint8_t>& generator) {
    std::vector<std::uint8_t> rest(generator.size(), 0);
    for (std::uint8_t b : data) {
        std::uint8_t factor = b ^ rest.front();
        std::rotate(rest.begin(), rest.begin() + 1, rest.end());
        rest.back() = 0;
        for (std::size_t i = 0; i < rest.size(); ++i) rest[i] ^= gf_multiply(generator[i], factor);
    }
    return rest;
}

// Splits the data into the version's blocks (shorter blocks first), appends each block's
// error correction, and interleaves: data column by column, then correction likewise.
std::vector<std::uint8_t> add_error_correction(const std::vector<std::uint8_t>& data, int version) {
    int blocks = block_count[version];
    int ecc = ecc_per_block[version];
    int total = raw_data_modules(version) / 8;
    int long_blocks = total % blocks;
    int short_data = total / blocks - ecc;
    auto generator = rs_generator(ecc);

    std::vector<std::vector<std::uint8_t>> data_blocks;
    std::vector<std::vector<std::uint8_t>> ecc_blocks;
    auto next = data.begin();
    for (int b = 0; b < blocks; ++b) {
        int length = short_data + (b >= blocks - long_blocks ? 1 : 0);
        data_blocks.emplace_back(next, next + length);
        next += length;
        ecc_blocks.push_back(rs_remainder(data_blocks.back(), generator));
    }

    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(total));
    for (int i = 0; i <= short_data; ++i)
        for (const auto& block : data_blocks)
            if (i < static_cast<int>(block.size())) out.push_back(block[i]);
    for (int i = 0; i < ecc; ++i)
        for (const auto& block : ecc_blocks) out.push_back(block[i]);
    return out;
}

// For each mode m, the mode of the open segment before character i when character i is
// encoded in m (m itself while a segment continues, -1 at the start of the text).
constexpr int mode_count = 3;
using ModeSteps = std::array<int, mode_count>;

// Walks the cheapest path back from its last character's mode into segments.
std::vector<Segment> trace_segments(const std::vector<ModeSteps>& came_from, int mode) {
    std::vector<Segment> segments;
    std::size_t end = came_from.size();
    for (std::size_t i = came_from.size(); i-- > 0;) {
        int before = came_from[i][static_cast<std::size_t>(mode)];
        if (before != mode) {
            segments.push_back({static_cast<Mode>(mode), i, end});
            end = i;
            mode = before;
        }
    }
    std::reverse(segments.begin(), segments.end());
    return segments;
}

} // namespace

int data_codewords(int version) {
    return raw_data_modules(version) / 8 - ecc_per_block[version] * block_count[version];
}

std::vector<Segment> plan_segments(std::string_view text, int version) {
    // cost[m]: fewest sixths of a bit for the text so far with a segment of mode m still
    // open (its header paid, its characters not yet rounded up to whole bits). Rounding up
    // when a segment closes keeps the comparison exact, as closed totals are whole bits.
    constexpr std::int64_t infinite = std::numeric_limits<std::int64_t>::max() / 4;
    std::array<std::int64_t, mode_count> cost;
    cost.fill(infinite);
    std::vector<ModeSteps> came_from(text.size());

    for (std::size_t i = 0; i < text.size(); ++i) {
        std::int64_t closed = i == 0 ? 0 : infinite;
        int closed_mode = -1;
        for (int m = 0; m < mode_count; ++m) {
            std::int64_t rounded = cost[m] >= infinite ? infinite : (cost[m] + 5) / 6 * 6;
            if (rounded < closed) closed = rounded, closed_mode = m;
        }
        std::array<std::int64_t, mode_count> next;
        next.fill(infinite);
        for (int m = 0; m < mode_count; ++m) {
            auto mode = static_cast<Mode>(m);
            if (!fits_mode(mode, static_cast<unsigned char>(text[i]))) continue;
            std::int64_t start = closed + 6 * (4 + count_bits(mode, version)) + sixths_per_char[m];
            std::int64_t extend = cost[m] < infinite ? cost[m] + sixths_per_char[m] : infinite;
            next[m] = std::min(extend, start);
            came_from[i][m] = extend <= start ? m : closed_mode;
        }
        cost = next;
    }
    if (text.empty()) return {};
    int last_mode = static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin());
    return trace_segments(came_from, last_mode);
}

std::size_t segment_bits(const std::vector<Segment>& segments, int version) {
    std::size_t bits = 0;
    for (const auto& s : segments)
        bits += 4 + static_cast<std::size_t>(count_bits(s.mode, version)) + payload_bits(s.mode, s.end - s.begin);
    return bits;
}

Result<Codewords> make_codewords(std::string_view text) {
    if (text.size() > longest_text) return Error("text too long for a QR code");

    // One plan per count-width range; the smallest version whose capacity holds its plan wins.
    std::vector<Segment> plan;
    int planned_for = 0;
    for (int version = min_version; version <= max_version; ++version) {
        if (planned_for == 0 || version == 10 || version == 27) {
            plan = plan_segments(text, version);
            planned_for = version;
        }
        auto capacity = static_cast<std::size_t>(data_codewords(version)) * 8;
        if (segment_bits(plan, version) > capacity) continue;

        BitWriter bits;
        for (const auto& s : plan) write_segment(bits, text, s, version);
        bits.put(0, static_cast<int>(std::min<std::size_t>(4, capacity - bits.size())));
        bits.put(0, static_cast<int>((8 - bits.size() % 8) % 8));
        auto data = bits.take();
        for (std::uint8_t pad = 0xEC; data.size() < capacity / 8; pad ^= 0xEC ^ 0x11) data.push_back(pad);
        return Codewords{version, add_error_correction(data, version)};
    }
    return Error("text too long for a QR code");
}

} // namespace corvane::qr
