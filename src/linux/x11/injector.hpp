// The real backend on an X display: every command becomes XTest events on the injector
// thread's own connection, with the Windows build's pixel arithmetic and key names.
#pragma once

#include "input/backend.hpp"
#include "input/records.hpp"
#include "linux/x11/display.hpp"

namespace corvane::input {

class X11Injector final : public Backend {
public:
    /// Takes the connection; it is used and closed on the thread that runs the commands.
    explicit X11Injector(x11::DisplayPtr display) : display_(std::move(display)) {}

    Result<void> exec(const InputCmd& cmd) override;
    std::optional<std::string> counters() const override { return std::nullopt; }

private:
    /// Puts the pointer on the pixel (clamped onto the screen).
    Result<void> move_to(Pixel target);
    /// Moves the pointer by (dx, dy) pixels from where it is.
    Result<void> move_relative(std::int32_t dx, std::int32_t dy);
    /// Moves the pointer to the fractions (0..1) of the screen.
    Result<void> move_absolute(double x, double y);
    /// Turns the wheels by whole notches: vertical (positive dy scrolls down), then horizontal.
    Result<void> scroll(std::int32_t dx, std::int32_t dy);
    /// Presses or releases the button.
    Result<void> button(Btn btn, bool down);
    /// Presses and releases the button.
    Result<void> click(Btn btn);
    /// Types the text.
    Result<void> text(std::string_view text);
    /// Presses the modifiers, presses and releases the key, releases the modifiers in reverse.
    Result<void> combo(const std::vector<std::string>& mods, std::string_view key);

    x11::DisplayPtr display_;
};

} // namespace corvane::input
