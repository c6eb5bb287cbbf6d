// The keyboard the virtual keyboard types on, a keymap of this program's own: the keys of a US
// keyboard at their evdev codes (letters, digits and punctuation with their shifted characters, the
// named keys, the modifiers), and the codes no such key uses free for any other keysym a text needs,
// each alone on its key. Pure: the keymap's text and the plan of which keymap types what.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::wayland {

/// How a keysym is typed: its key (an evdev code, as the virtual keyboard sends keys), inside Shift or not.
struct Stroke {
    std::uint32_t key = 0;
    bool shift = false;
    bool operator==(const Stroke&) const = default;
};

/// The evdev code of the Shift key the strokes that need it are typed inside.
std::uint32_t shift_key();

/// The modifier a key holds while it is down, as its bit in the `modifiers` request (Shift 1,
/// Control 4, Alt 8, Super 64); 0 for every other key.
std::uint32_t modifier_bit(std::uint32_t key);

class Keymap {
public:
    /// How many keysyms beyond the US keyboard's one keymap holds.
    static std::size_t spare_keys();

    /// The US keyboard with `extras` on the spare keys, the first on the highest code; keysyms the
    /// US keyboard has already, repeats and those beyond `spare_keys()` are left out.
    explicit Keymap(std::span<const std::uint32_t> extras = {});

    /// The key that types the keysym; nothing when this keymap has none.
    std::optional<Stroke> stroke_of(std::uint32_t keysym) const;
    /// The keysyms on spare keys, in the order they were given.
    const std::vector<std::uint32_t>& extras() const { return extras_; }
    /// The keymap in XKB's text format, as the compositor compiles it: the keys are its own, the key
    /// types and modifier actions those of every keyboard ("complete", from the compositor's XKB files).
    std::string text() const;

    bool operator==(const Keymap&) const = default;

private:
    std::vector<std::uint32_t> extras_;
};

/// The next stretch of a text to type: the keysyms from the start that one keymap types.
struct Batch {
    /// The spare keysyms of that keymap: those of the keymap in use, with the stretch's own added
    /// while there is room; only when there is none, the stretch's own alone.
    std::vector<std::uint32_t> extras;
    /// How many keysyms from the start it types (at least one, unless there are none).
    std::size_t count = 0;
    /// Whether a key of the keymap in use types another keysym in this one.
    bool replaces = false;
};

/// Plans the next stretch of `keysyms`, typed after the keymap whose spare keysyms are `in_use`.
/// Keys keep their keysyms as long as there is room: a program that reads a key's symbol late, when
/// the keymap has changed again, still reads the one it was typed with.
Batch next_batch(std::span<const std::uint32_t> in_use, std::span<const std::uint32_t> keysyms,
                 std::size_t spare_keys = Keymap::spare_keys());

} // namespace corvane::wayland
