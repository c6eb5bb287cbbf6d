// The real backend in a Wayland session whose compositor offers the wlroots virtual pointer and
// the virtual keyboard: every command becomes their events on the injector thread's own connection,
// with every build's pixel arithmetic, key names and refusals.
#pragma once

#include "input/backend.hpp"
#include "linux/wayland/connection.hpp"

#include <memory>

namespace corvane::input {

class WaylandInjector final : public Backend {
public:
    /// Sets up its pointer and keyboard on the connection at once (or, should that fail, at the first
    /// command); a connection the compositor ends (a refused request, a compositor that went away) is
    /// opened afresh at the next command.
    explicit WaylandInjector(std::unique_ptr<wayland::Connection> connection);
    ~WaylandInjector() override;

    Result<void> exec(const InputCmd& cmd) override;
    std::optional<std::string> counters() const override { return std::nullopt; }

    struct Devices;

private:
    Result<Devices*> devices();

    std::unique_ptr<wayland::Connection> unused_;
    std::unique_ptr<Devices> devices_;
};

} // namespace corvane::input
