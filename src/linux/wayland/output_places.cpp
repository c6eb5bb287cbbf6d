#include "linux/wayland/output_places.hpp"

#include "linux/wayland/output_layout.hpp"

#include <wayland-client.h>


namespace corvane::wayland {
namespace {

void on_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t) {
    auto* place = static_cast<OutputPlace*>(data);
    place->x = x;
    place->y = y;
}

void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto* place = static_cast<OutputPlace*>(data);
    place->mode_width = width;
    place->mode_height = height;
}

void on_done(void*, wl_output*) {}

void on_scale(void* data, wl_output*, std::int32_t factor) { static_cast<OutputPlace*>(data)->scale = factor; }

void on_name(void* data, wl_output*, const char* name) { static_cast<OutputPlace*>(data)->name = name; }

void on_description(void*, wl_output*, const char*) {}

constexpr wl_output_listener output_listener{on_geometry, on_mode, on_done, on_scale, on_name, on_description};

} // namespace

Result<input::VirtualDesk> desk_around(const std::vector<OutputPlace>& outputs) {
    std::vector<OutputState> states;
    for (const auto& o : outputs) states.push_back({.x = o.x, .y = o.y, .mode_width = o.mode_width,
                                                    .mode_height = o.mode_height, .scale = o.scale});
    auto box = layout_box(states);
    if (!box) return Error("the compositor tells of no output with a size");
    return *box;
}

Result<std::vector<OutputPlace>> read_outputs(Connection& connection) {
    std::vector<OutputPlace> places;
    std::vector<wl_output*> outputs;
    for (const auto& global : connection.globals())
        if (global.interface == wl_output_interface.name) places.emplace_back();
    // The listeners point into `places`: it is sized before the first bind and never grows after.
    std::size_t i = 0;
    for (const auto& global : connection.globals()) {
        if (global.interface != wl_output_interface.name) continue;
        // Version 2 has the scale, version 3 the release that frees the compositor's side of the binding,
        // version 4 the connector's name.
        auto* output = static_cast<wl_output*>(connection.bind(global, wl_output_interface, 4));
        wl_output_add_listener(output, &output_listener, &places[i++]);
        outputs.push_back(output);
    }
    auto read = connection.roundtrip();
    // Read afresh on every call: without the release each read would leave a binding at the compositor.
    for (auto* output : outputs) {
        if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(output);
        else wl_output_destroy(output);
    }
    if (!read) return read.error().context("reading the compositor's outputs");
    return places;
}

} // namespace corvane::wayland
