// The backend for KDE Plasma's Wayland session: KWin's fake input (org_kde_kwin_fake_input), which
// KWin offers only to programs whose desktop entry asks for it (X-KDE-Wayland-Interfaces). Keys go
// by their codes, so text and combinations are typed through the layout KWin tells its clients.
#pragma once

#include "input/backend.hpp"
#include "linux/compositor/key_events.hpp"
#include "linux/wayland/connection.hpp"
#include "linux/wayland/outputs.hpp"
#include "linux/wayland/seat_layout.hpp"

#include <memory>
#include <optional>

struct org_kde_kwin_fake_input;

namespace corvane::input {

class FakeInputInjector final : public Backend {
public:
    /// Binds KWin's fake input on the connection and introduces this program; fails when KWin does
    /// not offer it to this program.
    static Result<std::unique_ptr<FakeInputInjector>> open(std::unique_ptr<wayland::Connection> wayland);
    ~FakeInputInjector() override;

    Result<void> exec(const InputCmd& cmd) override;
    std::optional<std::string> counters() const override { return std::nullopt; }

private:
    FakeInputInjector(std::unique_ptr<wayland::Connection> wayland, org_kde_kwin_fake_input* fake);
    Result<void> move_absolute(double x, double y);
    Result<void> scroll(std::int32_t dx, std::int32_t dy);
    Result<void> button(Btn btn, bool down);
    Result<void> click(Btn btn);
    Result<void> text(std::string_view text);
    Result<void> combo(const std::vector<std::string>& mods, std::string_view key);
    /// Sends the key presses (true) and releases (false) in order.
    Result<void> keys(const std::vector<compositor::KeyEvent>& events);

    std::unique_ptr<wayland::Connection> wayland_;
    org_kde_kwin_fake_input* fake_ = nullptr;
    // Bound once and kept current from the connection's events: absolute moves read it.
    std::unique_ptr<wayland::Outputs> outputs_;
};

/// Wheel amount of one notch as KWin's own wheels report it (15 degrees).
inline constexpr double kwin_wheel_notch = 15.0;

} // namespace corvane::input
