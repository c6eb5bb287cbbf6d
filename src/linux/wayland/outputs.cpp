#include "linux/wayland/outputs.hpp"

#include "linux/wayland/exchange.hpp"

#include <xdg-output-unstable-v1-client-protocol.h>

#include <wayland-client.h>

#include <algorithm>

namespace corvane::wayland {
namespace {

using Output = Outputs::Output;

OutputState& state_of(void* data) { return static_cast<Output*>(data)->state; }

void on_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t transform) {
    auto& state = state_of(data);
    state.x = x;
    state.y = y;
    state.transform = transform;
}

void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto& state = state_of(data);
    state.mode_width = width;
    state.mode_height = height;
}

void on_scale(void* data, wl_output*, std::int32_t factor) { state_of(data).scale = factor; }
void on_done(void*, wl_output*) {}
void on_name(void*, wl_output*, const char*) {}
void on_description(void*, wl_output*, const char*) {}

constexpr wl_output_listener output_listener{on_geometry, on_mode, on_done, on_scale, on_name, on_description};

void on_logical_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    state_of(data).logical_position = input::Pixel{x, y};
}
void on_logical_size(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    state_of(data).logical_size = input::Pixel{width, height};
}
void on_xdg_done(void*, zxdg_output_v1*) {}
void on_xdg_name(void*, zxdg_output_v1*, const char*) {}
void on_xdg_description(void*, zxdg_output_v1*, const char*) {}

constexpr zxdg_output_v1_listener xdg_output_listener{on_logical_position, on_logical_size, on_xdg_done,
                                                      on_xdg_name, on_xdg_description};

void release(Output& output) {
    if (output.xdg) zxdg_output_v1_destroy(output.xdg);
    // wl_output's release request is of version 3; an output bound lower is only forgotten.
    if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(output.output);
    else wl_output_destroy(output.output);
}

} // namespace

Outputs::Outputs(Connection& connection) : connection_(connection) {
    xdg_manager_ = static_cast<zxdg_output_manager_v1*>(connection.bind(zxdg_output_manager_v1_interface, 3));
    follow_globals();
}

Outputs::~Outputs() {
    for (auto& output : outputs_) release(*output);
    if (xdg_manager_) zxdg_output_manager_v1_destroy(xdg_manager_);
}

void Outputs::add(const Global& global) {
    auto entry = std::make_unique<Output>();
    entry->global = global.name;
    entry->output = static_cast<wl_output*>(connection_.bind(global, wl_output_interface, 4));
    wl_output_add_listener(entry->output, &output_listener, entry.get());
    if (xdg_manager_) {
        entry->xdg = zxdg_output_manager_v1_get_xdg_output(xdg_manager_, entry->output);
        zxdg_output_v1_add_listener(entry->xdg, &xdg_output_listener, entry.get());
    }
    outputs_.push_back(std::move(entry));
}

void Outputs::follow_globals() {
    const auto& globals = connection_.globals();
    std::erase_if(outputs_, [&globals](const std::unique_ptr<Output>& output) {
        bool present = std::any_of(globals.begin(), globals.end(),
                                   [&output](const Global& g) { return g.name == output->global; });
        if (!present) release(*output);
        return !present;
    });
    for (const auto& global : globals) {
        if (global.interface != wl_output_interface.name) continue;
        bool known = std::any_of(outputs_.begin(), outputs_.end(), [&global](const std::unique_ptr<Output>& output) {
            return output->global == global.name;
        });
        if (!known) add(global);
    }
}

Result<input::VirtualDesk> Outputs::layout() const {
    std::vector<OutputState> states;
    for (const auto& output : outputs_) states.push_back(output->state);
    auto box = layout_box(states);
    if (!box) return Error("the compositor has told of no output with a size");
    return *box;
}

Result<input::VirtualDesk> Outputs::current_layout() {
    if (auto arrived = dispatch_arrived(connection_.display()); !arrived) return arrived.error();
    follow_globals();
    return layout();
}

} // namespace corvane::wayland
