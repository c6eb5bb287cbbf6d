// Reading a window property with a bound on what it may cost: another X client chooses how
// large its properties are.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane::x11 {

struct Property {
    Atom type = None;
    int format = 0;
    /// The data of a property of format 8.
    std::string bytes;
    /// The items of a property of format 16 or 32 (Xlib hands format 32 over as longs).
    std::vector<unsigned long> items;
    /// More data followed what was read.
    bool truncated = false;
};

/// At most `max_bytes` (rounded up to whole 32-bit units) of the property; nothing when the
/// window has no such property or cannot be read. With `remove` the property is deleted
/// afterwards, even when only its start was read.
std::optional<Property> read_property(Display* display, Window window, Atom property, std::size_t max_bytes,
                                      bool remove = false);

/// The first item of a format 32 property of `type`, such as a window or a process id.
std::optional<unsigned long> read_item(Display* display, Window window, Atom property, Atom type);

} // namespace corvane::x11
