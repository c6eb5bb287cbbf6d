// A Wayland program with one top-level window (xdg-shell, a plain shared-memory buffer), for tests
// of the focused and running applications on a Wayland compositor:
//   wl_window --app-id ID --title TITLE
// Either may be left out (the window then tells none). Prints "ready" once the window is shown;
// ends when its standard input closes or reads "quit", or when the compositor closes the window.
#include "xdg-shell-client-protocol.h"
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int width = 320, height = 200;

struct State {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm_base = nullptr;
    bool configured = false;
    bool closed = false;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& state = *static_cast<State*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        state.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        state.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        state.wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener registry_listener{on_global, on_global_remove};

void on_ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
constexpr xdg_wm_base_listener wm_base_listener{on_ping};

void on_surface_configure(void* data, xdg_surface* surface, std::uint32_t serial) {
    xdg_surface_ack_configure(surface, serial);
    static_cast<State*>(data)->configured = true;
}
constexpr xdg_surface_listener surface_listener{on_surface_configure};

void on_toplevel_configure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
void on_toplevel_close(void* data, xdg_toplevel*) { static_cast<State*>(data)->closed = true; }
constexpr xdg_toplevel_listener toplevel_listener{on_toplevel_configure, on_toplevel_close};

wl_buffer* white_buffer(wl_shm* shm) {
    int stride = width * 4, size = stride * height;
    int fd = memfd_create("wl_window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* pixels = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return nullptr;
    std::memset(pixels, 0xff, static_cast<std::size_t>(size));
    munmap(pixels, static_cast<std::size_t>(size));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> app_id, title;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--app-id") == 0 && i + 1 < argc) app_id = argv[++i];
        else if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) title = argv[++i];
        else {
            std::fprintf(stderr, "usage: wl_window [--app-id ID] [--title TITLE]\n");
            return 2;
        }
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wl_window: no Wayland compositor\n");
        return 1;
    }
    State state;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &state);
    wl_display_roundtrip(display);
    if (!state.compositor || !state.shm || !state.wm_base) {
        std::fprintf(stderr, "wl_window: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(state.wm_base, &wm_base_listener, nullptr);
    wl_surface* surface = wl_compositor_create_surface(state.compositor);
    xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(state.wm_base, surface);
    xdg_surface_add_listener(shell_surface, &surface_listener, &state);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, &state);
    if (app_id) xdg_toplevel_set_app_id(toplevel, app_id->c_str());
    if (title) xdg_toplevel_set_title(toplevel, title->c_str());
    wl_surface_commit(surface);
    while (!state.configured)
        if (wl_display_dispatch(display) < 0) return 1;
    wl_buffer* buffer = white_buffer(state.shm);
    if (!buffer) return 1;
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_commit(surface);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    char line[256];
    std::size_t held = 0;
    while (!state.closed) {
        wl_display_flush(display);
        pollfd fds[] = {{wl_display_get_fd(display), POLLIN, 0}, {0, POLLIN, 0}};
        poll(fds, 2, -1);
        if (fds[0].revents & POLLIN) {
            if (wl_display_dispatch(display) < 0) return 1;
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            auto got = read(0, line + held, sizeof line - held - 1);
            if (got <= 0) break;
            held += static_cast<std::size_t>(got);
            line[held] = '\0';
            if (std::strstr(line, "quit")) break;
            if (held >= sizeof line - 1) held = 0;
        }
    }
    wl_display_disconnect(display);
    return 0;
}
