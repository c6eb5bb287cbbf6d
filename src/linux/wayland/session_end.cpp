#include "linux/wayland/session_end.hpp"

#include "base/logging.hpp"

#include <wayland-client.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace corvane::wayland {

void end_if_session_ended(wl_display* display) {
    int code = wl_display_get_error(display);
    if (code == 0 || code == EPROTO) return;
    // Several threads keep connections of their own: the first to notice ends the program, the
    // others wait for the end.
    static std::once_flag once;
    std::call_once(once, [code] {
        log::error(log::main_target,
                   fmt::format("the Wayland compositor went away ({}): the program ends with its session",
                               std::strerror(code ? code : EPIPE)));
        log::finish();
        std::_Exit(1);
    });
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

} // namespace corvane::wayland
