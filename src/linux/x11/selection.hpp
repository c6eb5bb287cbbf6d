// The pieces of the X clipboard that run on its own thread: the atoms it speaks, what this
// program offers while it owns the CLIPBOARD selection, answering other programs' requests for
// it, and converting another owner's content (incrementally, when it is large).
#pragma once

#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::x11 {

struct SelectionAtoms {
    explicit SelectionAtoms(Display* display);

    Atom clipboard, targets, timestamp, multiple, incr, utf8_string, text, text_plain_utf8, png, password_hint;
    /// Where converted content is delivered to us, one in turn: a transfer that was given up may
    /// still write into its property for a while.
    std::array<Atom, 4> transfer;
    /// Touched to learn the server's time.
    Atom clock;
};

/// What this program put on the clipboard, served while it owns the selection.
struct Offer {
    enum class Kind { text, png };
    Kind kind;
    std::string data;
    /// The server time at which the selection was taken.
    Time taken = CurrentTime;
};

/// Answers one SelectionRequest for `offer` (none: the selection is not ours) and tells the
/// requestor. Content larger than one request can carry (`max_bytes`) is refused rather than
/// sent in pieces.
void answer_request(Display* display, const SelectionAtoms& atoms, const std::optional<Offer>& offer,
                    const XSelectionRequestEvent& request, std::size_t max_bytes);

/// The most bytes one ChangeProperty request can carry on this display.
std::size_t max_property_bytes(Display* display);

/// Waits for an event that `wanted` accepts until `deadline`; the events in between are handed
/// to the owner's handler meanwhile (requests to serve, changes to note).
using EventWait = std::function<std::optional<XEvent>(const std::function<bool(const XEvent&)>& wanted,
                                                      std::chrono::steady_clock::time_point deadline)>;

/// Converted content: its type and, by format, its bytes or items.
struct Converted {
    Atom type = None;
    std::string bytes;
    std::vector<unsigned long> items;
};

/// Asks the selection's owner for `target`, delivered to `window`, and reads at most `max_bytes`
/// of it (also when it comes incrementally); nothing when the owner refuses or does not finish
/// before `deadline`.
std::optional<Converted> convert_selection(Display* display, const SelectionAtoms& atoms, Window window, Atom target,
                                           std::size_t max_bytes, std::chrono::steady_clock::time_point deadline,
                                           const EventWait& wait);

} // namespace corvane::x11
