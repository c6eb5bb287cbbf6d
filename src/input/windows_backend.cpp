// Built into the Windows program only; a Linux build takes its backend from src/linux.
#ifdef _WIN32

#include "input/windows_backend.hpp"

#include "win/input/input.hpp"

namespace corvane::input {
namespace {

// Hands an input command to win::input. exec passes the variant to std::visit, which picks the
// Inject overload for the alternative it holds, and the Result of that call goes back unchanged.
// Inject has no catch-all overload, so a new alternative of InputCmd that converts to none of the
// listed types stops the build.
struct Inject {
    Result<void> operator()(const MoveRel& c) const { return win::input::move_relative(c.dx, c.dy); }
    Result<void> operator()(const MoveAbs& c) const { return win::input::move_absolute(c.x, c.y); }
    Result<void> operator()(const Scroll& c) const { return win::input::scroll(c.dx, c.dy); }
    Result<void> operator()(const Click& c) const { return win::input::click(button_name(c.btn)); }
    Result<void> operator()(const Button& c) const {
        // Down is sent as true, any other direction as false.
        return win::input::button(button_name(c.btn), c.dir == Dir::Down);
    }
    Result<void> operator()(const Text& c) const { return win::input::text(c.text); }
    Result<void> operator()(const Combo& c) const { return win::input::combo(c.mods, c.key); }
};

} // namespace

Result<void> WindowsInjector::exec(const InputCmd& cmd) { return std::visit(Inject{}, cmd); }

std::unique_ptr<Backend> make_system_backend() { return std::make_unique<WindowsInjector>(); }

} // namespace corvane::input

#endif
