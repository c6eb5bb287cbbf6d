/*
 * Renders input commands as text for log lines. The variant is visited by a set of overloads, one
 * per command type, that format the fields and quote the strings. Fractions go through a float
 * formatter that starts from the shortest scientific digits and places the decimal point by hand.
 */
#include "input/command.hpp"

#include "base/text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace corvane::input {
namespace {

std::string_view btn_debug(Btn btn) {
    switch (btn) {
    case Btn::L: return "L";
    case Btn::M: return "M";
    case Btn::R: return "R";
    }
    // Reached only by a value that matches none of the cases above.
    return "?";
}

std::string_view dir_debug(Dir dir) { return dir == Dir::Down ? "Down" : "Up"; }

std::string list_debug(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += quote_text(items[i]);
    }
    return out + "]";
}

// There is no catch-all overload, so a new command type in the variant does not compile until it
// gets a form here. Doubled braces in the formats print as single ones.
struct DebugForm {
    std::string operator()(const MoveRel& c) const { return fmt::format("MoveRel {{ dx: {}, dy: {} }}", c.dx, c.dy); }
    std::string operator()(const MoveAbs& c) const {
        return fmt::format("MoveAbs {{ x: {}, y: {} }}", debug_float(c.x), debug_float(c.y));
    }
    std::string operator()(const Scroll& c) const { return fmt::format("Scroll {{ dx: {}, dy: {} }}", c.dx, c.dy); }
    std::string operator()(const Click& c) const { return fmt::format("Click {{ btn: {} }}", btn_debug(c.btn)); }
    std::string operator()(const Button& c) const {
        return fmt::format("Button {{ btn: {}, dir: {} }}", btn_debug(c.btn), dir_debug(c.dir));
    }
    std::string operator()(const Text& c) const { return fmt::format("Text {{ text: {} }}", quote_text(c.text)); }
    std::string operator()(const Combo& c) const {
        return fmt::format("Combo {{ mods: {}, key: {} }}", list_debug(c.mods), quote_text(c.key));
    }
};

} // namespace

std::string debug_form(const InputCmd& cmd) { return std::visit(DebugForm{}, cmd); }

std::string debug_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Zero needs its own case because its magnitude is below 1e-4 and would print as "0e0". A
    // comparison cannot tell -0.0 from 0.0, hence signbit.
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits as d.ddde±x, then laid out plainly for ordinary magnitudes
    // and as "1.5e16" / "1e-7" for very large or very small ones.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, end);
    std::string sign;
    if (sci.front() == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    auto e = sci.find('e');
    // atoi accepts the sign and the leading zero, so "e-07" gives -7.
    int exponent = std::atoi(sci.c_str() + e + 1);
    std::string digits = sci.substr(0, e);
    if (auto dot = digits.find('.'); dot != std::string::npos) digits.erase(dot, 1);

    double magnitude = std::fabs(value);
    if (magnitude < 1e-4 || magnitude >= 1e16) {
        std::string mantissa = digits.substr(0, 1);
        if (digits.size() > 1) mantissa += "." + digits.substr(1);
        return fmt::format("{}{}e{}", sign, mantissa, exponent);
    }
    std::string whole, fraction;
    // For 1234.5 the digits are "12345" and the exponent is 3, so point is 4 and the split gives
    // "1234" and "5".
    int point = exponent + 1; // digits before the decimal point
    if (point <= 0) {
        whole = "0";
        // 0.05 has the digits "5" and point -1, so one zero of padding gives "0.05".
        fraction = std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 100 has the single digit "1" and point 3, so two zeros are appended and the result is
        // "100.0".
        whole = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
        fraction = "0";
    } else {
        whole = digits.substr(0, static_cast<std::size_t>(point));
        fraction = digits.substr(static_cast<std::size_t>(point));
    }
    return sign + whole + "." + fraction;
}

} // namespace corvane::input
