// The keyboard of one X display connection as XTest presses it: which key types a keysym on
// the layout in use, and spare keys for the keysyms that layout lacks.
#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

struct _XDisplay;
struct _XkbDesc;

namespace corvane::x11 {

/// A key that gives a keysym, and whether Shift must be held for it.
struct KeyStroke {
    std::uint8_t keycode = 0;
    bool shift = false;
};

/// Fails unless the display has the XTest extension; makes its fake events pass other
/// clients' grabs of the server.
Result<void> prepare_xtest(_XDisplay* display);

/// The layout read once, for one command. Keysyms the layout lacks are put on spare keys (keys
/// with no symbols), all of a batch in one change of the mapping; `finish` (or the destructor)
/// empties the spare keys again once the clients have had time to read the events with the
/// mapping they were sent under.
class Keyboard {
public:
    /// Reads the active group of the layout in use.
    static Result<Keyboard> load(_XDisplay* display);

    Keyboard(Keyboard&& other) noexcept;
    Keyboard& operator=(Keyboard&&) = delete;
    ~Keyboard();

    /// Gives keys to the keysyms from the start on: spare keys to those the layout lacks, as
    /// many as there are spare keys. Gives how many keysyms from the start have a key now (at
    /// least one). Spare keys lent before are taken back, after a pause, only when the next
    /// keysym needs one and none is free. Fails when the display has no spare key at all.
    Result<std::size_t> prepare(std::span<const std::uint32_t> keysyms);

    /// The key of a keysym that has one: on the layout (first unshifted, then shifted), or
    /// prepared.
    KeyStroke key_of(std::uint32_t keysym) const;

    /// Presses or releases the key.
    void send(std::uint8_t keycode, bool down);
    /// Presses and releases the key, inside Shift if the stroke needs it.
    void type(KeyStroke stroke);

    /// Waits until the server has handled every event, then empties the spare keys used.
    void finish();

private:
    struct FreeDesc {
        void operator()(_XkbDesc* xkb) const;
    };
    // A key with no symbols, and how the layout describes it, to be put back as it was.
    struct SpareKey {
        std::uint8_t keycode = 0;
        std::uint8_t types[4] = {};
        std::uint8_t group_info = 0;
        std::uint8_t width = 0;
        std::uint8_t symbols = 0; // all NoSymbol
    };

    Keyboard(_XDisplay* display, _XkbDesc* xkb) : display_(display), xkb_(xkb) {}
    void read_layout(int group, unsigned locked_mods);
    std::optional<std::uint8_t> lent_key(std::uint32_t keysym) const;
    void take_back_spares();
    void put_on_spares(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& assigned);
    void send_key_range(std::uint8_t low, std::uint8_t high);
    void empty_spares();

    _XDisplay* display_ = nullptr;
    std::unique_ptr<_XkbDesc, FreeDesc> xkb_;
    std::unordered_map<std::uint32_t, KeyStroke> layout_;
    std::optional<std::uint8_t> shift_;
    // The highest first.
    std::vector<SpareKey> spares_;
    // The keysyms the first spare keys stand for now: those of the batch being typed.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> lent_;
    // How many spare keys (from the first) hold a keysym of this command.
    std::size_t used_ = 0;
};

} // namespace corvane::x11
