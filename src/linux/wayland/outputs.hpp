// The outputs of a Wayland session as one connection hears of them: each wl_output's events and,
// where the compositor offers xdg-output, its place in the layout; outputs that come and go are
// followed through the connection's globals.
#pragma once

#include "base/error.hpp"
#include "input/records.hpp"
#include "linux/wayland/connection.hpp"
#include "linux/wayland/output_layout.hpp"

#include <cstdint>
#include <memory>
#include <vector>

struct wl_output;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace corvane::wayland {

class Outputs {
public:
    /// Binds the outputs the connection's globals name; their events arrive with the connection's next exchange.
    explicit Outputs(Connection& connection);
    ~Outputs();
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    /// Binds the outputs that appeared among the globals since the last call and forgets those gone
    /// (after events were dispatched).
    void follow_globals();

    /// The box around every output as the compositor last described them; fails while there is none.
    Result<input::VirtualDesk> layout() const;
    /// The layout as it stands now: what has arrived on the connection is dispatched (without waiting) and
    /// the outputs that came or went are followed first.
    Result<input::VirtualDesk> current_layout();

    struct Output {
        std::uint32_t global = 0;
        wl_output* output = nullptr;
        zxdg_output_v1* xdg = nullptr;
        OutputState state;
    };

private:
    void add(const Global& global);

    Connection& connection_;
    zxdg_output_manager_v1* xdg_manager_ = nullptr;
    // Each output's events are handed its own entry: the entries never move.
    std::vector<std::unique_ptr<Output>> outputs_;
};

} // namespace corvane::wayland
