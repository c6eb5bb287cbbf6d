#include "linux/input/backend_choice.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::input {
namespace {

std::vector<wayland::Global> globals(std::initializer_list<const char*> interfaces) {
    std::vector<wayland::Global> out;
    std::uint32_t name = 1;
    for (const char* interface : interfaces) out.push_back({name++, interface, 1});
    return out;
}

TEST(InputBackendChoice, VirtualInputNeedsBothManagersAndASeat) {
    EXPECT_TRUE(offers_virtual_input(globals({"wl_compositor", "wl_seat", "zwlr_virtual_pointer_manager_v1",
                                              "zwp_virtual_keyboard_manager_v1", "wl_output"})));
    EXPECT_FALSE(offers_virtual_input(globals({"wl_seat", "zwlr_virtual_pointer_manager_v1"})));
    EXPECT_FALSE(offers_virtual_input(globals({"wl_seat", "zwp_virtual_keyboard_manager_v1"})));
    EXPECT_FALSE(offers_virtual_input(globals({"zwlr_virtual_pointer_manager_v1", "zwp_virtual_keyboard_manager_v1"})));
    // GNOME's and KDE's compositors offer neither.
    EXPECT_FALSE(offers_virtual_input(globals({"wl_seat", "wl_output", "zwp_text_input_manager_v3"})));
    EXPECT_FALSE(offers_virtual_input({}));
}

TEST(InputBackendChoice, TheSessionsOfferChoosesTheBackendAndTheLineThatSaysIt) {
    struct Case {
        SessionOffer offer;
        InputBackend backend;
        log::Level level;
        std::string line;
    };
    const Case cases[] = {
        {{true, true, false}, InputBackend::wlroots, log::Level::info, "input: wlroots virtual pointer and keyboard"},
        // XWayland is not needed where the compositor takes input itself.
        {{true, true, true}, InputBackend::wlroots, log::Level::info, "input: wlroots virtual pointer and keyboard"},
        {{true, false, true}, InputBackend::xwayland, log::Level::warn,
         "input: XTest through XWayland, because the Wayland compositor offers no virtual pointer and keyboard: "
         "input reaches only the programs that run under XWayland"},
        {{true, false, false}, InputBackend::none, log::Level::warn,
         "input: none: the Wayland compositor offers no virtual pointer and keyboard, and no X display (XWayland) "
         "answers"},
        {{false, false, true}, InputBackend::x11, log::Level::info, "input: XTest on the X display"},
        {{false, false, false}, InputBackend::none, log::Level::info, "input: none, without a display"},
    };
    for (const auto& c : cases) {
        auto choice = choose_backend(c.offer);
        EXPECT_EQ(choice.backend, c.backend) << c.line;
        EXPECT_EQ(choice.level, c.level) << c.line;
        EXPECT_EQ(choice.line, c.line);
        // Only `none` refuses, in words the phone is shown.
        EXPECT_EQ(choice.refusal.empty(), c.backend != InputBackend::none) << c.line;
    }
    EXPECT_EQ(choose_backend({}).refusal, "input injection is not available on this platform");
    EXPECT_EQ(choose_backend({true, false, false}).refusal,
              "input injection is not available in this Wayland session: the compositor offers no virtual pointer "
              "and keyboard");
}

} // namespace
} // namespace corvane::input
