#include "linux/x11/display.hpp"

#include "base/logging.hpp"

#include <X11/Xlib.h>

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

namespace corvane::x11 {
namespace {

// Xlib's own handler ends the process on any protocol error (a window that closed between two
// requests, say): one failed request must fail only itself.
int log_protocol_error(Display* display, XErrorEvent* event) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    log::debug(log::main_target, fmt::format("X request {} failed: {}", int(event->request_code), text));
    return 0;
}

void prepare_xlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(log_protocol_error);
    });
}

} // namespace

void DisplayCloser::operator()(_XDisplay* display) const {
    if (display) XCloseDisplay(display);
}

DisplayPtr open_display() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    prepare_xlib();
    return DisplayPtr(XOpenDisplay(name));
}

bool display_available() {
    static const bool available = open_display() != nullptr;
    return available;
}

} // namespace corvane::x11
