// The backend for GNOME's Wayland session: every command goes to a Mutter remote-desktop session on
// the session bus, with the Windows build's arithmetic and key names. Mutter 43 takes absolute
// positions only inside a screen-cast stream of a monitor (which needs PipeWire); without one an
// absolute move is made as two relative ones: onto the desktop's top-left corner (Mutter stops the
// pointer there), then to the pixel.
#pragma once

#include "input/backend.hpp"
#include "input/records.hpp"
#include "linux/gnome/remote_desktop.hpp"
#include "linux/wayland/connection.hpp"
#include "linux/wayland/outputs.hpp"
#include "linux/wayland/seat_layout.hpp"

#include <memory>
#include <optional>

namespace corvane::input {

class MutterInjector final : public Backend {
public:
    /// Takes a started session and the Wayland connection that tells the outputs and the layout.
    MutterInjector(gnome::RemoteDesktopSession session, std::unique_ptr<wayland::Connection> wayland);

    Result<void> exec(const InputCmd& cmd) override;
    std::optional<std::string> counters() const override { return std::nullopt; }

private:
    Result<void> move_absolute(double x, double y);
    Result<void> scroll(std::int32_t dx, std::int32_t dy);
    Result<void> click(Btn btn);
    Result<void> text(std::string_view text);
    Result<void> combo(const std::vector<std::string>& mods, std::string_view key);
    /// Presses and releases each keysym in turn.
    Result<void> type(const std::vector<std::uint32_t>& keysyms);

    gnome::RemoteDesktopSession session_;
    std::unique_ptr<wayland::Connection> wayland_;
    // Bound once and kept current from the connection's events: absolute moves read it.
    std::unique_ptr<wayland::Outputs> outputs_;
};

/// The evdev code of the button (BTN_LEFT, BTN_MIDDLE, BTN_RIGHT).
std::int32_t evdev_button(Btn btn);

} // namespace corvane::input
