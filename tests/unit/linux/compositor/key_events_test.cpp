#include "linux/compositor/key_events.hpp"

#include "input/keys.hpp"
#include "linux/wayland/seat_layout.hpp"
#include "linux/wayland/output_places.hpp"
#include "linux/input/keysyms.hpp"

#include <linux/input-event-codes.h>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace corvane::compositor {
namespace {

using wayland::KeyStroke;
using wayland::SeatLayout;

SeatLayout layout(const char* name, const char* variant = "") { return SeatLayout::from_layout(name, variant).value(); }

TEST(CompositorKeymap, FindsTheKeyAndTheModifiersThatTypeAKeysym) {
    auto us = layout("us");
    auto de = layout("de");
    struct Case {
        const SeatLayout* keymap;
        std::uint32_t keysym;
        std::optional<KeyStroke> stroke;
    };
    const Case cases[] = {
        {&us, XK_a, KeyStroke{KEY_A, {}}},
        {&us, XK_A, KeyStroke{KEY_A, {KEY_LEFTSHIFT}}},
        {&us, XK_asciitilde, KeyStroke{KEY_GRAVE, {KEY_LEFTSHIFT}}},
        {&us, XK_Return, KeyStroke{KEY_ENTER, {}}},
        {&us, XK_Tab, KeyStroke{KEY_TAB, {}}},
        {&us, XK_Control_L, KeyStroke{KEY_LEFTCTRL, {}}},
        {&us, XK_Super_L, KeyStroke{KEY_LEFTMETA, {}}},
        {&us, XK_F5, KeyStroke{KEY_F5, {}}},
        // Not on a US keyboard.
        {&us, XK_eacute, std::nullopt},
        {&us, 0x01000000 + 0x1F600, std::nullopt},
        // A German keyboard: y and z swapped, "@" behind AltGr, "é" nowhere.
        {&de, XK_z, KeyStroke{KEY_Y, {}}},
        {&de, XK_at, KeyStroke{KEY_Q, {KEY_RIGHTALT}}},
        {&de, XK_adiaeresis, KeyStroke{KEY_APOSTROPHE, {}}},
        {&de, XK_Adiaeresis, KeyStroke{KEY_APOSTROPHE, {KEY_LEFTSHIFT}}},
        {&de, XK_semicolon, KeyStroke{KEY_COMMA, {KEY_LEFTSHIFT}}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.keymap->find(c.keysym), c.stroke) << std::hex << c.keysym;
}

TEST(CompositorKeymap, TextTheLayoutCannotTypeIsRefusedWholeNamingTheCharacter) {
    auto us = layout("us");
    auto strokes = wayland::strokes_for(us, keys::text_keysyms("Hi!"));
    ASSERT_TRUE(strokes);
    EXPECT_EQ(stroke_events(*strokes),
              (std::vector<KeyEvent>{{KEY_LEFTSHIFT, true}, {KEY_H, true}, {KEY_H, false}, {KEY_LEFTSHIFT, false},
                                     {KEY_I, true}, {KEY_I, false},
                                     {KEY_LEFTSHIFT, true}, {KEY_1, true}, {KEY_1, false}, {KEY_LEFTSHIFT, false}}));
    auto refused = wayland::strokes_for(us, keys::text_keysyms("café ☕"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the keyboard layout has no key for \"é\" (U+00E9)");
    EXPECT_EQ(wayland::describe_keysym(XK_Return), "Return");
}

TEST(CompositorKeymap, CombinationsPressInOrderAndReleaseInReverseOrFailBeforeAnyKey) {
    auto us = layout("us");
    auto records = input::combo_records({"ctrl", "shift"}, "t").value();
    EXPECT_EQ(combo_events(us, records).value(),
              (std::vector<KeyEvent>{{KEY_LEFTCTRL, true}, {KEY_LEFTSHIFT, true}, {KEY_T, true}, {KEY_T, false},
                                     {KEY_LEFTSHIFT, false}, {KEY_LEFTCTRL, false}}));
    // On a German keyboard ";" is Shift and the comma key: Shift comes along with it.
    auto de = layout("de");
    EXPECT_EQ(combo_events(de, input::combo_records({"ctrl"}, ";").value()).value(),
              (std::vector<KeyEvent>{{KEY_LEFTCTRL, true}, {KEY_LEFTSHIFT, true}, {KEY_COMMA, true},
                                     {KEY_COMMA, false}, {KEY_LEFTSHIFT, false}, {KEY_LEFTCTRL, false}}));
    // A layout without a key of the combination: nothing at all is pressed.
    auto ru = layout("ru");
    auto none = combo_events(ru, input::combo_records({"ctrl"}, "c").value());
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "the keyboard layout has no key for \"c\" (U+0063)");
}

TEST(CompositorOutputs, TheDesktopIsTheRectangleAroundEveryOutputInLogicalPixels) {
    using wayland::OutputPlace;
    struct Case {
        std::vector<OutputPlace> outputs;
        input::VirtualDesk desk;
    };
    const Case cases[] = {
        {{{0, 0, 1920, 1080, 1}}, {0, 0, 1920, 1080}},
        // Side by side, one left of the origin; a scaled one counts its logical size.
        {{{0, 0, 1920, 1080, 1}, {-1920, 0, 1920, 1080, 1}}, {-1920, 0, 3840, 1080}},
        {{{0, 0, 3840, 2160, 2}, {1920, 200, 1280, 1024, 1}}, {0, 0, 3200, 1224}},
        // An output that has told no mode yet is left out.
        {{{0, 0, 1920, 1080, 1}, {5000, 0, 0, 0, 1}}, {0, 0, 1920, 1080}},
    };
    for (const auto& c : cases) {
        auto desk = wayland::desk_around(c.outputs).value();
        EXPECT_EQ(std::tie(desk.left, desk.top, desk.width, desk.height),
                  std::tie(c.desk.left, c.desk.top, c.desk.width, c.desk.height));
    }
    EXPECT_FALSE(wayland::desk_around({}));
    EXPECT_FALSE(wayland::desk_around({{0, 0, 0, 0, 1}}));
}

} // namespace
} // namespace corvane::compositor
