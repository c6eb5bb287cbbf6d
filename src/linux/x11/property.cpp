/*
 * Copies a window property from Xlib's buffer into an owned value, sorted by item width. The
 * single-item reader uses the same bounded read, then checks type and format itself, because the
 * read accepts any type.
 */
#include "linux/x11/property.hpp"

#include <X11/Xatom.h>

namespace corvane::x11 {

std::optional<Property> read_property(Display* display, Window window, Atom property, std::size_t max_bytes,
                                      bool remove) {
    Property out;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Rounded up to 32-bit units: a limit of 5 asks for 2 units, so 8 bytes can come back.
    long units = static_cast<long>((max_bytes + 3) / 4);
    if (XGetWindowProperty(display, window, property, 0, units, remove ? True : False, AnyPropertyType, &out.type,
                           &out.format, &count, &after, &data) != Success)
        return std::nullopt;
    // The server deletes the property only when all of it was read.
    if (remove && after > 0) XDeleteProperty(display, window, property);
    out.truncated = after > 0;
    if (data) {
        if (out.format == 8) {
            out.bytes.assign(reinterpret_cast<const char*>(data), count);
        } else if (out.format == 16) {
            auto* shorts = reinterpret_cast<const unsigned short*>(data);
            out.items.assign(shorts, shorts + count);
        } else if (out.format == 32) {
            // Each item fills a whole long, 8 bytes where long is 64-bit, so stepping by 4 bytes
            // would split items.
            auto* longs = reinterpret_cast<const unsigned long*>(data);
            out.items.assign(longs, longs + count);
        }
        XFree(data);
    }
    // A missing property still returns Success, with type None; testing it after XFree means no
    // buffer leaks.
    if (out.type == None) return std::nullopt;
    return out;
}

std::optional<unsigned long> read_item(Display* display, Window window, Atom property, Atom type) {
    auto value = read_property(display, window, property, 4);
    if (!value || value->type != type || value->format != 32 || value->items.empty()) return std::nullopt;
    return value->items.front();
}

} // namespace corvane::x11
