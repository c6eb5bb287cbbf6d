#include "pairing/qr_symbol.hpp"

#include <cstdlib>
#include <utility>

namespace corvane::qr {
namespace {

// The module square while it is being drawn; function modules are never masked.
class Grid {
public:
    explicit Grid(int size)
        : size_(size), dark_(static_cast<std::size_t>(size * size)), function_(dark_.size()) {}

    int size() const { return size_; }
    bool dark(int x, int y) const { return dark_[index(x, y)] != 0; }
    bool is_function(int x, int y) const { return function_[index(x, y)] != 0; }
    void set(int x, int y, bool dark) { dark_[index(x, y)] = dark; }
    void set_function(int x, int y, bool dark) {
        dark_[index(x, y)] = dark;
        function_[index(x, y)] = 1;
    }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < size_ && y < size_; }
    std::vector<std::uint8_t> take_modules() && { return std::move(dark_); }

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y * size_ + x); }

    int size_;
    std::vector<std::uint8_t> dark_;
    std::vector<std::uint8_t> function_;
};

// A finder pattern with its light separator, centred on (cx, cy) and clipped at the edges.
void draw_finder(Grid& grid, int cx, int cy) {
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            int ring = std::max(std::abs(dx), std::abs(dy));
            if (grid.contains(cx + dx, cy + dy)) grid.set_function(cx + dx, cy + dy, ring != 2 && ring != 4);
        }
}

void draw_alignment(Grid& grid, int cx, int cy) {
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            grid.set_function(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
}

// Centres of the alignment patterns along one axis: 6, then evenly spaced (an even step)
// up to size - 7. Version 32 is the one version whose step is not rounded up.
std::vector<int> alignment_centres(int version) {
    if (version == 1) return {};
    int count = version / 7 + 2;
    int last = version * 4 + 10;
    int step = version == 32 ? 26 : (2 * version + 2 + count - 2) / (count - 1) * 2;
    std::vector<int> centres(static_cast<std::size_t>(count));
    centres.front() = 6;
    for (int i = count - 1; i >= 1; --i) centres[static_cast<std::size_t>(i)] = last - (count - 1 - i) * step;
    return centres;
}

// Level M (indicator 00) and the mask, BCH(15,5)-protected and XOR-ed with 101010000010010.
int format_bits(int mask) {
    int rest = mask;
    for (int i = 0; i < 10; ++i) rest = (rest << 1) ^ ((rest >> 9) * 0x537);
    return ((mask << 10) | rest) ^ 0x5412;
}

// The version number, BCH(18,6)-protected (only versions 7 and up carry it).
int version_bits(int version) {
    int rest = version;
    for (int i = 0; i < 12; ++i) rest = (rest << 1) ^ ((rest >> 11) * 0x1F25);
    return (version << 12) | rest;
}

void draw_format(Grid& grid, int mask) {
    int bits = format_bits(mask);
    int size = grid.size();
    auto bit = [bits](int i) { return ((bits >> i) & 1) != 0; };
    // Around the top-left finder.
    for (int i = 0; i <= 5; ++i) grid.set_function(8, i, bit(i));
    grid.set_function(8, 7, bit(6));
    grid.set_function(8, 8, bit(7));
    grid.set_function(7, 8, bit(8));
    for (int i = 9; i < 15; ++i) grid.set_function(14 - i, 8, bit(i));
    // The copy split between the other two finders.
    for (int i = 0; i < 8; ++i) grid.set_function(size - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i) grid.set_function(8, size - 15 + i, bit(i));
    grid.set_function(8, size - 8, true);
}

void draw_version(Grid& grid, int version) {
    if (version < 7) return;
    int bits = version_bits(version);
    for (int i = 0; i < 18; ++i) {
        bool dark = ((bits >> i) & 1) != 0;
        int along = grid.size() - 11 + i % 3;
        int across = i / 3;
        grid.set_function(along, across, dark);
        grid.set_function(across, along, dark);
    }
}

void draw_function_patterns(Grid& grid, int version) {
    int size = grid.size();
    for (int i = 0; i < size; ++i) {
        grid.set_function(6, i, i % 2 == 0);
        grid.set_function(i, 6, i % 2 == 0);
    }
    draw_finder(grid, 3, 3);
    draw_finder(grid, size - 4, 3);
    draw_finder(grid, 3, size - 4);
    auto centres = alignment_centres(version);
    for (std::size_t i = 0; i < centres.size(); ++i)
        for (std::size_t j = 0; j < centres.size(); ++j) {
            bool on_finder = (i == 0 && j == 0) || (i == 0 && j + 1 == centres.size()) ||
                             (i + 1 == centres.size() && j == 0);
            if (!on_finder) draw_alignment(grid, centres[i], centres[j]);
        }
    draw_format(grid, 0); // reserves the area; the real bits follow with the mask
    draw_version(grid, version);
}

// Fills the non-function modules in two-column strips from the right, going up and down in
// turn and skipping the vertical timing column; bits left over stay light.
void place_data(Grid& grid, const std::vector<std::uint8_t>& codewords) {
    int size = grid.size();
    std::size_t bit = 0;
    std::size_t total = codewords.size() * 8;
    for (int right = size - 1; right >= 1; right -= 2) {
        if (right == 6) right = 5;
        bool upward = ((right + 1) & 2) == 0;
        for (int step = 0; step < size; ++step) {
            int y = upward ? size - 1 - step : step;
            for (int x = right; x >= right - 1; --x) {
                if (grid.is_function(x, y)) continue;
                if (bit < total) grid.set(x, y, ((codewords[bit / 8] >> (7 - bit % 8)) & 1) != 0);
                ++bit;
            }
        }
    }
}

bool mask_hits(int mask, int x, int y) {
    switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
    }
}

void apply_mask(Grid& grid, int mask) {
    for (int y = 0; y < grid.size(); ++y)
        for (int x = 0; x < grid.size(); ++x)
            if (!grid.is_function(x, y) && mask_hits(mask, x, y)) grid.set(x, y, !grid.dark(x, y));
}

// Runs of five or more equal modules: 3, plus 1 per module beyond five.
int run_penalty(const std::vector<bool>& line) {
    int score = 0;
    std::size_t run = 1;
    for (std::size_t i = 1; i <= line.size(); ++i) {
        if (i < line.size() && line[i] == line[i - 1]) {
            ++run;
            continue;
        }
        if (run >= 5) score += static_cast<int>(run) - 2;
        run = 1;
    }
    return score;
}

// Dark-light-dark-dark-dark-light-dark with four light modules on either side (beyond
// the edge counts as light) looks like a finder pattern: 40 each.
int finder_like_penalty(const std::vector<bool>& line) {
    static constexpr bool core[7] = {true, false, true, true, true, false, true};
    int n = static_cast<int>(line.size());
    auto light_span = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (i >= 0 && i < n && line[static_cast<std::size_t>(i)]) return false;
        return true;
    };
    int score = 0;
    for (int i = 0; i + 7 <= n; ++i) {
        bool matches = true;
        for (int k = 0; k < 7 && matches; ++k) matches = line[static_cast<std::size_t>(i + k)] == core[k];
        if (matches && (light_span(i - 4, i) || light_span(i + 7, i + 11))) score += 40;
    }
    return score;
}

int penalty(const Grid& grid) {
    int size = grid.size();
    int score = 0;
    std::vector<bool> row(static_cast<std::size_t>(size));
    std::vector<bool> column(row.size());
    for (int a = 0; a < size; ++a) {
        for (int b = 0; b < size; ++b) {
            row[static_cast<std::size_t>(b)] = grid.dark(b, a);
            column[static_cast<std::size_t>(b)] = grid.dark(a, b);
        }
        score += run_penalty(row) + run_penalty(column);
        score += finder_like_penalty(row) + finder_like_penalty(column);
    }
    int dark = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            dark += grid.dark(x, y);
            if (x + 1 < size && y + 1 < size) {
                bool d = grid.dark(x, y);
                if (grid.dark(x + 1, y) == d && grid.dark(x, y + 1) == d && grid.dark(x + 1, y + 1) == d) score += 3;
            }
        }
    // 10 for every full 5 % that the dark share strays from one half.
    int total = size * size;
    score += std::abs(dark * 20 - total * 10) / total * 10;
    return score;
}

} // namespace

QrCode build_symbol(int version, const std::vector<std::uint8_t>& codewords, int forced_mask) {
    Grid base(17 + 4 * version);
    draw_function_patterns(base, version);
    place_data(base, codewords);

    int best_mask = -1;
    int best_score = 0;
    Grid best = base;
    for (int mask = 0; mask < 8; ++mask) {
        if (forced_mask >= 0 && forced_mask < 8 && mask != forced_mask) continue;
        Grid candidate = base;
        apply_mask(candidate, mask);
        draw_format(candidate, mask);
        int score = penalty(candidate);
        if (best_mask < 0 || score < best_score) {
            best_mask = mask;
            best_score = score;
            best = std::move(candidate);
        }
    }
    return QrCode(version, best_mask, std::move(best).take_modules());
}

} // namespace corvane::qr
