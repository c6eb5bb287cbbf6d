// The compositor's keyboard layout, read as a Wayland client receives it: which key (and which
// of Shift and AltGr with it) types a keysym, for backends that can only press keys by their code.
#pragma once

#include "base/error.hpp"
#include "linux/wayland/connection.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace corvane::wayland {

/// One press that types a keysym: the key's evdev code and the modifier keys held around it.
struct KeyStroke {
    std::uint32_t code = 0;
    /// Evdev codes of the modifier keys to hold, in press order (Shift, AltGr).
    std::vector<std::uint32_t> held;
    bool operator==(const KeyStroke&) const = default;
};

class SeatLayout {
public:
    /// The layout in the text form of XKB (what wl_keyboard's keymap event carries).
    static Result<SeatLayout> from_text(std::string_view text, std::uint32_t group = 0);
    /// The layout of the named XKB layout ("us", "de"...), from the system's XKB data.
    static Result<SeatLayout> from_layout(const char* layout, const char* variant = "");
    /// The layout of the compositor's first seat (one roundtrip); fails when the seat has no keyboard.
    static Result<SeatLayout> of_seat(Connection& connection);

    /// The press that types the keysym in the layout's group: the lowest level, plain over Shift over
    /// AltGr; nothing when no key of the layout gives it.
    std::optional<KeyStroke> find(std::uint32_t keysym) const;

private:
    struct Free {
        void operator()(xkb_keymap* k) const;
        void operator()(xkb_context* c) const;
    };
    SeatLayout() = default;
    /// The evdev code of the first key that gives the keysym unmodified.
    std::optional<std::uint32_t> code_of_plain(std::uint32_t keysym) const;
    /// The evdev code of the AltGr key.
    std::optional<std::uint32_t> code_of_level3() const;

    std::unique_ptr<xkb_context, Free> context_;
    std::unique_ptr<xkb_keymap, Free> keymap_;
    std::uint32_t group_ = 0;
};

/// The presses that type the keysyms, in order; fails on the first keysym the layout has no key for
/// ("the keyboard layout has no key for "é"").
Result<std::vector<KeyStroke>> strokes_for(const SeatLayout& keymap, const std::vector<std::uint32_t>& keysyms);

/// The keysym for people: its character in quotes, or its XKB name.
std::string describe_keysym(std::uint32_t keysym);

/// Evdev codes are XKB keycodes less 8.
inline constexpr std::uint32_t evdev_offset = 8;

} // namespace corvane::wayland
