// Puts content on a wlroots compositor's clipboard as Wayland programs do, through data control,
// for tests of the clipboard bridge. Reads one command a line and answers "ok" once the compositor
// has taken the selection:
//   offer HINT TEXT   TEXT as text/plain;charset=utf-8 beside x-kde-passwordManagerHint = HINT
//                     (a password manager's mark)
//   mute              text/plain;charset=utf-8 whose readers get the pipe and never a byte, nor its end
//   flood             text/plain;charset=utf-8 without end: its readers get bytes for as long as they read
//   many N TEXT       N other types first, then TEXT as text/plain;charset=utf-8
// Prints "ready" at the start; ends when its standard input closes or reads "quit".
#include "wlr-data-control-unstable-v1-client-protocol.h"
#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct State {
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    std::string mode, hint, text;
    std::vector<int> held;    // pipes of a mute offer, kept open
    std::vector<int> flooded; // pipes of a flood offer, written to without end
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& state = *static_cast<State*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !state.seat)
        state.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        state.manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener registry_listener{on_global, on_global_remove};

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
}

void on_send(void* data, zwlr_data_control_source_v1*, const char* type, std::int32_t fd) {
    auto& state = *static_cast<State*>(data);
    if (state.mode == "mute") {
        state.held.push_back(fd);
        return;
    }
    if (state.mode == "flood") {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        state.flooded.push_back(fd);
        return;
    }
    write_all(fd, std::strcmp(type, "x-kde-passwordManagerHint") == 0 ? state.hint : state.text);
    close(fd);
}
void on_cancelled(void*, zwlr_data_control_source_v1* source) { zwlr_data_control_source_v1_destroy(source); }
constexpr zwlr_data_control_source_v1_listener source_listener{on_send, on_cancelled};

// The device's events are not needed, but its offers must be let go of.
void on_data_offer(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
void on_selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    if (offer) zwlr_data_control_offer_v1_destroy(offer);
}
void on_finished(void*, zwlr_data_control_device_v1*) {}
void on_primary(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
constexpr zwlr_data_control_device_v1_listener device_listener{on_data_offer, on_selection, on_finished, on_primary};

} // namespace

int main() {
    // A reader that has read enough closes its end: the writes then fail, and the program goes on.
    std::signal(SIGPIPE, SIG_IGN);
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wl_clipboard_owner: no Wayland compositor\n");
        return 1;
    }
    State state;
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, &state);
    wl_display_roundtrip(display);
    if (!state.seat || !state.manager) {
        std::fprintf(stderr, "wl_clipboard_owner: the compositor offers no data control\n");
        return 1;
    }
    auto* device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    zwlr_data_control_device_v1_add_listener(device, &device_listener, &state);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    std::string pending;
    static const std::string endless(65536, 'x');
    for (;;) {
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {0, POLLIN, 0}};
        poll(fds, 2, state.flooded.empty() ? -1 : 1);
        if ((fds[0].revents & POLLIN) && wl_display_dispatch(display) < 0) return 1;
        for (auto it = state.flooded.begin(); it != state.flooded.end();) {
            ssize_t put;
            while ((put = write(*it, endless.data(), endless.size())) > 0) {
            }
            if (put < 0 && errno != EAGAIN) {
                close(*it);
                it = state.flooded.erase(it);
            } else {
                ++it;
            }
        }
        if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
        char chunk[4096];
        auto got = read(0, chunk, sizeof chunk);
        if (got <= 0) return 0;
        pending.append(chunk, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "quit") return 0;
            auto space = line.find(' ');
            state.mode = line.substr(0, space);
            std::vector<const char*> types{"text/plain;charset=utf-8"};
            std::vector<std::string> others;
            if (state.mode == "many") {
                auto rest = line.substr(space + 1);
                auto second = rest.find(' ');
                auto count = std::stoul(rest.substr(0, second));
                state.text = second == std::string::npos ? std::string() : rest.substr(second + 1);
                for (unsigned long i = 0; i < count; ++i) others.push_back("application/x-other-" + std::to_string(i));
            }
            if (state.mode == "offer") {
                auto rest = space == std::string::npos ? std::string() : line.substr(space + 1);
                auto second = rest.find(' ');
                state.hint = rest.substr(0, second);
                state.text = second == std::string::npos ? std::string() : rest.substr(second + 1);
                types.push_back("x-kde-passwordManagerHint");
            }
            auto* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
            zwlr_data_control_source_v1_add_listener(source, &source_listener, &state);
            for (const auto& type : others) zwlr_data_control_source_v1_offer(source, type.c_str());
            for (const char* type : types) zwlr_data_control_source_v1_offer(source, type);
            zwlr_data_control_device_v1_set_selection(device, source);
            wl_display_roundtrip(display);
            std::printf("ok\n");
            std::fflush(stdout);
        }
    }
}
