// QR codes for the pairing URL: the encoder (level M, smallest version, automatic segment
// modes) and the two renderings the program shows, console text and an SVG image.
#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::qr {

/// A finished symbol: a square of dark and light modules, without quiet zone.
class QrCode {
public:
    /// `modules` holds size*size entries, row by row, non-zero for dark.
    QrCode(int version, int mask, std::vector<std::uint8_t> modules);

    int version() const { return version_; }
    /// The mask pattern (0..7) that scored lowest.
    int mask() const { return mask_; }
    /// Modules per side: 17 + 4 * version.
    int size() const { return size_; }
    /// Whether the module at column `x`, row `y` is dark; outside the symbol is light.
    bool dark(int x, int y) const;

private:
    int version_;
    int mask_;
    int size_;
    std::vector<std::uint8_t> modules_;
};

/// Encodes `text` (its bytes; UTF-8 goes in byte mode) at error-correction level M in the
/// smallest version that holds it, choosing the cheapest mix of numeric, alphanumeric and
/// byte segments. Fails with "text too long for a QR code" beyond version 40.
Result<QrCode> encode(std::string_view text);

/// The code as console lines: quiet zone of 4, light modules drawn with half blocks (two
/// module rows per line), lines joined with "\n" and no final line break.
std::string terminal_text(const QrCode& code);

/// `encode` then `terminal_text`.
Result<std::string> terminal_qr(std::string_view text);

/// An <svg> element (no XML declaration): white background and quiet zone of 4, dark
/// modules in #171514, each module a whole number of pixels so the image is >= 260 px wide.
std::string svg(const QrCode& code);

} // namespace corvane::qr
