#include "linux/wayland/connection.hpp"

#include "linux/wayland/exchange.hpp"

#include <wayland-client.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane::wayland {
namespace {

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<std::vector<Global>*>(data)->push_back(Global{name, interface, version});
}

void on_global_remove(void* data, wl_registry*, std::uint32_t name) {
    auto& globals = *static_cast<std::vector<Global>*>(data);
    std::erase_if(globals, [name](const Global& g) { return g.name == name; });
}

constexpr wl_registry_listener registry_listener{on_global, on_global_remove};

} // namespace

Result<std::unique_ptr<Connection>> Connection::open(std::chrono::milliseconds limit) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) return Error("no Wayland session (WAYLAND_DISPLAY is not set)");
    auto* display = wl_display_connect(nullptr);
    if (!display)
        return Error(fmt::format("the Wayland compositor at \"{}\" cannot be reached", name))
            .context("connecting to the Wayland session");
    std::unique_ptr<Connection> connection(new Connection);
    connection->display_ = display;
    connection->registry_ = wl_display_get_registry(display);
    wl_registry_add_listener(connection->registry_, &registry_listener, &connection->globals_);
    if (auto read = sync_within(display, limit); !read) return read.error().context("reading the compositor's globals");
    return connection;
}

Connection::~Connection() {
    if (seat_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(seat_));
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
}

const Global* Connection::find(std::string_view interface) const {
    for (const auto& global : globals_)
        if (global.interface == interface) return &global;
    return nullptr;
}

void* Connection::bind(const wl_interface& interface, std::uint32_t max_version) {
    const auto* global = find(interface.name);
    if (!global) return nullptr;
    return bind(*global, interface, max_version);
}

void* Connection::bind(const Global& global, const wl_interface& interface, std::uint32_t max_version) {
    return wl_registry_bind(registry_, global.name, &interface, std::min(global.version, max_version));
}

wl_seat* Connection::seat() {
    if (!seat_) seat_ = static_cast<wl_seat*>(bind(wl_seat_interface, 1));
    return seat_;
}

Result<void> Connection::failure(std::string_view what) const {
    int code = wl_display_get_error(display_);
    if (code == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        std::uint32_t protocol_code = wl_display_get_protocol_error(display_, &interface, &id);
        return Error(fmt::format("the compositor refused a request of {} (error {})",
                                 interface ? interface->name : "the connection", protocol_code))
            .context(std::string(what));
    }
    return Error(std::strerror(code ? code : EPIPE)).context(fmt::format("{}: the Wayland connection broke", what));
}

Result<void> Connection::roundtrip() {
    if (wl_display_roundtrip(display_) < 0) return failure("waiting for the compositor");
    return ok();
}

Result<void> Connection::flush() {
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) return failure("sending to the compositor");
    return ok();
}

bool session_available() {
    static const bool available = Connection::open().has_value();
    return available;
}

} // namespace corvane::wayland
