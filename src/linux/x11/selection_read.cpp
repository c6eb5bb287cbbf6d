#include "linux/x11/property.hpp"
#include "linux/x11/selection.hpp"

#include <algorithm>

namespace corvane::x11 {
namespace {

// Collects the pieces of an incremental transfer: the owner writes each piece once we have
// deleted the one before, and ends with an empty one. Past `max_bytes` the rest is given up.
std::optional<Converted> read_increments(Display* display, Window window, Atom property, std::size_t max_bytes,
                                         std::chrono::steady_clock::time_point deadline, const EventWait& wait) {
    Converted out;
    auto new_piece = [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
               e.xproperty.state == PropertyNewValue;
    };
    for (;;) {
        if (!wait(new_piece, deadline)) return std::nullopt;
        auto piece = read_property(display, window, property, max_bytes - out.bytes.size(), true);
        if (!piece) continue;
        if (piece->bytes.empty() && piece->items.empty()) return out;
        out.type = piece->type;
        out.bytes += piece->bytes;
        if (out.bytes.size() >= max_bytes || piece->truncated) return out;
    }
}

} // namespace

std::optional<Converted> convert_selection(Display* display, const SelectionAtoms& atoms, Window window, Atom target,
                                           std::size_t max_bytes, std::chrono::steady_clock::time_point deadline,
                                           const EventWait& wait) {
    // Only the clipboard thread converts, so the turn needs no lock.
    static unsigned turn = 0;
    Atom property = atoms.transfer[turn++ % atoms.transfer.size()];
    XDeleteProperty(display, window, property);
    XConvertSelection(display, atoms.clipboard, target, property, window, CurrentTime);
    auto answered = wait(
        [&](const XEvent& e) {
            // A late answer to an earlier request names that request's property: it is passed over.
            return e.type == SelectionNotify && e.xselection.requestor == window &&
                   e.xselection.selection == atoms.clipboard && e.xselection.target == target &&
                   (e.xselection.property == property || e.xselection.property == None);
        },
        deadline);
    if (!answered || answered->xselection.property == None) return std::nullopt;
    auto value = read_property(display, window, property, std::max<std::size_t>(max_bytes, 4), true);
    if (!value) return std::nullopt;
    if (value->type == atoms.incr) return read_increments(display, window, property, max_bytes, deadline, wait);
    return Converted{value->type, std::move(value->bytes), std::move(value->items)};
}

} // namespace corvane::x11
