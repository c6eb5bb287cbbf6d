/*
 * Answers clipboard calls where no clipboard is available: reading and writing return an error,
 * while watch reports success and announces nothing on the sender.
 */
#include "linux/x11_clipboard.hpp"

namespace corvane::x11::clipboard {

Result<Clip> read() { return Error("reading the clipboard is not available on this platform"); }
Result<void> write(const std::string&) { return Error("writing the clipboard is not available on this platform"); }
Result<void> write_png(std::span<const std::uint8_t>) {
    return Error("writing the clipboard is not available on this platform");
}
Result<void> watch(const BroadcastSender<Clip>&) { return ok(); }

} // namespace corvane::x11::clipboard
