#include "pairing/qr.hpp"

#include "pairing/qr_data.hpp"
#include "pairing/qr_symbol.hpp"

#include <algorithm>
#include <utility>

namespace corvane::qr {
namespace {

// Light modules around every rendering, as scanners expect.
constexpr int quiet_zone = 4;

} // namespace

QrCode::QrCode(int version, int mask, std::vector<std::uint8_t> modules)
    : version_(version), mask_(mask), size_(17 + 4 * version), modules_(std::move(modules)) {}

bool QrCode::dark(int x, int y) const {
    if (x < 0 || y < 0 || x >= size_ || y >= size_) return false;
    return modules_[static_cast<std::size_t>(y * size_ + x)] != 0;
}

Result<QrCode> encode(std::string_view text) {
    auto codewords = make_codewords(text);
    if (!codewords) return codewords.error();
    return build_symbol(codewords->version, codewords->bytes);
}

std::string terminal_text(const QrCode& code) {
    // Consoles are mostly light text on a dark background, so the light modules are the
    // ones drawn; each character holds an upper and a lower module.
    static constexpr const char* blocks[2][2] = {{" ", "\u2584"}, {"\u2580", "\u2588"}};
    int first = -quiet_zone;
    int last = code.size() + quiet_zone; // one past the end
    auto drawn = [&](int x, int y) { return y < last && !code.dark(x, y); };
    std::string out;
    for (int y = first; y < last; y += 2) {
        if (y != first) out += '\n';
        for (int x = first; x < last; ++x) out += blocks[drawn(x, y)][drawn(x, y + 1)];
    }
    return out;
}

Result<std::string> terminal_qr(std::string_view text) {
    auto code = encode(text);
    if (!code) return code.error();
    return terminal_text(*code);
}

std::string svg(const QrCode& code) {
    int modules = code.size() + 2 * quiet_zone;
    int scale = std::max(1, (260 + modules - 1) / modules);
    auto pixels = std::to_string(modules * scale);
    auto units = std::to_string(modules);

    // The viewBox counts modules, so the path stays short; width and height fix the pixels.
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + pixels + "\" height=\"" + pixels +
                      "\" viewBox=\"0 0 " + units + " " + units + "\" shape-rendering=\"crispEdges\">";
    out += "<rect width=\"" + units + "\" height=\"" + units + "\" fill=\"#ffffff\"/><path fill=\"#171514\" d=\"";
    // One rectangle per horizontal run of dark modules.
    for (int y = 0; y < code.size(); ++y)
        for (int x = 0; x < code.size();) {
            if (!code.dark(x, y)) {
                ++x;
                continue;
            }
            int run = 1;
            while (code.dark(x + run, y)) ++run;
            out += "M" + std::to_string(x + quiet_zone) + "," + std::to_string(y + quiet_zone) + "h" +
                   std::to_string(run) + "v1h-" + std::to_string(run) + "z";
            x += run;
        }
    out += "\"/></svg>";
    return out;
}

} // namespace corvane::qr
