#include "linux/input/backend_choice.hpp"

#include <algorithm>
#include <string_view>

namespace corvane::input {
namespace {

constexpr std::string_view no_platform_input = "input injection is not available on this platform";

} // namespace

bool offers_virtual_input(std::span<const wayland::Global> globals) {
    auto has = [globals](std::string_view interface) {
        return std::any_of(globals.begin(), globals.end(),
                           [interface](const wayland::Global& g) { return g.interface == interface; });
    };
    return has("zwlr_virtual_pointer_manager_v1") && has("zwp_virtual_keyboard_manager_v1") && has("wl_seat");
}

BackendChoice choose_backend(const SessionOffer& offer) {
    if (offer.wayland && offer.virtual_input)
        return {InputBackend::wlroots, log::Level::info, "input: wlroots virtual pointer and keyboard", {}};
    if (offer.wayland && offer.x_display)
        return {InputBackend::xwayland, log::Level::warn,
                "input: XTest through XWayland, because the Wayland compositor offers no virtual pointer and "
                "keyboard: input reaches only the programs that run under XWayland",
                {}};
    if (offer.wayland)
        return {InputBackend::none, log::Level::warn,
                "input: none: the Wayland compositor offers no virtual pointer and keyboard, and no X display "
                "(XWayland) answers",
                "input injection is not available in this Wayland session: the compositor offers no virtual "
                "pointer and keyboard"};
    if (offer.x_display) return {InputBackend::x11, log::Level::info, "input: XTest on the X display", {}};
    return {InputBackend::none, log::Level::info, "input: none, without a display", std::string(no_platform_input)};
}

} // namespace corvane::input
