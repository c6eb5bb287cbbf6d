#include "linux/x11/keyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace corvane::x11 {
namespace {

// Clients read a key's symbols when they handle its event, not when it is sent: a spare key
// keeps its keysym this long after its last event before it is given another or emptied.
constexpr auto mapping_settle_time = std::chrono::milliseconds(50);

// The level a key type gives for the modifiers (XKB's own rule: the entry whose modifiers
// equal those the type looks at, otherwise the first level).
int level_for(const XkbKeyTypeRec& type, unsigned mods) {
    unsigned effective = mods & type.mods.mask;
    for (int i = 0; i < type.map_count; ++i)
        if (type.map[i].active && type.map[i].mods.mask == effective) return type.map[i].level;
    return 0;
}

std::string keysym_text(std::uint32_t keysym) {
    if (const char* name = XKeysymToString(keysym)) return name;
    return fmt::format("keysym {:#x}", keysym);
}

} // namespace

Result<void> prepare_xtest(Display* display) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor))
        return Error("the X display has no XTest extension");
    // Another client holding the server grabbed must not hold back the phone's input.
    XTestGrabControl(display, True);
    return ok();
}

void Keyboard::FreeDesc::operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }

Result<Keyboard> Keyboard::load(Display* display) {
    int opcode = 0, event_base = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event_base, &error_base, &major, &minor))
        return Error("the X display has no keyboard extension (XKB)");
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return Error("the keyboard state could not be read");
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!xkb) return Error("the keyboard layout could not be read");
    Keyboard keyboard(display, xkb);
    keyboard.read_layout(state.group, state.locked_mods);
    return keyboard;
}

void Keyboard::read_layout(int group, unsigned locked_mods) {
    XkbDescPtr xkb = xkb_.get();
    // A symbol is taken from the lowest key that gives it, as the core protocol's lookup does;
    // shifted symbols only where no key gives them unshifted.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> shifted;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
        auto keycode = static_cast<std::uint8_t>(code);
        bool has_symbol = false;
        for (int i = 0; i < XkbKeyNumSyms(xkb, keycode); ++i) has_symbol |= XkbKeySym(xkb, keycode, i) != NoSymbol;
        if (!has_symbol) {
            const XkbSymMapRec& map = xkb->map->key_sym_map[keycode];
            spares_.push_back({keycode, {map.kt_index[0], map.kt_index[1], map.kt_index[2], map.kt_index[3]},
                               map.group_info, map.width, static_cast<std::uint8_t>(XkbKeyNumSyms(xkb, keycode))});
            continue;
        }
        // Keys with fewer groups than the active one wrap it, as the server does by default.
        int g = group % XkbKeyNumGroups(xkb, keycode);
        const XkbKeyTypeRec& type = *XkbKeyKeyType(xkb, keycode, g);
        int width = XkbKeyGroupWidth(xkb, keycode, g);
        int plain = level_for(type, locked_mods & ~ShiftMask);
        int with_shift = level_for(type, locked_mods | ShiftMask);
        KeySym plain_sym = plain < width ? XkbKeySymEntry(xkb, keycode, plain, g) : NoSymbol;
        KeySym shifted_sym = with_shift != plain && with_shift < width ? XkbKeySymEntry(xkb, keycode, with_shift, g) : NoSymbol;
        if (plain_sym != NoSymbol) layout_.try_emplace(plain_sym, KeyStroke{keycode, false});
        if (shifted_sym != NoSymbol) shifted.emplace_back(shifted_sym, keycode);
    }
    // Spare keys are lent from the highest down, away from the keys keyboards commonly have.
    std::reverse(spares_.begin(), spares_.end());
    if (auto shift = layout_.find(XK_Shift_L); shift != layout_.end()) shift_ = shift->second.keycode;
    if (shift_)
        for (const auto& [sym, keycode] : shifted) layout_.try_emplace(sym, KeyStroke{keycode, true});
}

Keyboard::Keyboard(Keyboard&& other) noexcept
    : display_(other.display_), xkb_(std::move(other.xkb_)), layout_(std::move(other.layout_)), shift_(other.shift_),
      spares_(std::move(other.spares_)), lent_(std::move(other.lent_)), used_(std::exchange(other.used_, 0)) {}

Keyboard::~Keyboard() {
    if (used_) finish();
}

std::optional<std::uint8_t> Keyboard::lent_key(std::uint32_t keysym) const {
    for (const auto& [lent, keycode] : lent_)
        if (lent == keysym) return keycode;
    return std::nullopt;
}

Result<std::size_t> Keyboard::prepare(std::span<const std::uint32_t> keysyms) {
    std::vector<std::pair<std::uint32_t, std::uint8_t>> fresh;
    std::size_t covered = 0;
    for (auto keysym : keysyms) {
        if (!layout_.contains(keysym) && !lent_key(keysym)) {
            if (spares_.empty()) return Error("the keyboard has no spare key to type " + keysym_text(keysym));
            if (lent_.size() == spares_.size()) {
                // What has a key is typed first; the spare keys are taken back only before a batch.
                if (covered > 0) break;
                take_back_spares();
            }
            std::uint8_t keycode = spares_[lent_.size()].keycode;
            lent_.emplace_back(keysym, keycode);
            fresh.emplace_back(keysym, keycode);
            used_ = std::max(used_, lent_.size());
        }
        ++covered;
    }
    put_on_spares(fresh);
    return covered;
}

KeyStroke Keyboard::key_of(std::uint32_t keysym) const {
    if (auto found = layout_.find(keysym); found != layout_.end()) return found->second;
    return KeyStroke{lent_key(keysym).value_or(0), false};
}

void Keyboard::take_back_spares() {
    XSync(display_, False);
    std::this_thread::sleep_for(mapping_settle_time);
    lent_.clear();
}

void Keyboard::put_on_spares(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& assigned) {
    if (assigned.empty()) return;
    XkbDescPtr xkb = xkb_.get();
    std::uint8_t low = assigned.front().second, high = low;
    for (const auto& [keysym, keycode] : assigned) {
        KeySym* symbols = XkbResizeKeySyms(xkb, keycode, 1);
        if (!symbols) continue;
        // One group of one level: neither Shift nor the active group changes what the key gives.
        XkbSymMapRec& map = xkb->map->key_sym_map[keycode];
        map.kt_index[0] = XkbOneLevelIndex;
        map.group_info = XkbSetGroupInfo(1, XkbWrapIntoRange, 0);
        map.width = 1;
        symbols[0] = keysym;
        low = std::min(low, keycode);
        high = std::max(high, keycode);
    }
    send_key_range(low, high);
}

void Keyboard::send_key_range(std::uint8_t low, std::uint8_t high) {
    // One change for the whole batch: every client reloads its mapping once per change, and
    // a busy one falls behind the keys if it has to do that for each key. The keys between
    // are sent as they were read.
    XkbMapChangesRec changes{};
    changes.changed = XkbKeySymsMask;
    changes.first_key_sym = low;
    changes.num_key_syms = static_cast<unsigned char>(high - low + 1);
    XkbChangeMap(display_, xkb_.get(), &changes);
}

void Keyboard::send(std::uint8_t keycode, bool down) { XTestFakeKeyEvent(display_, keycode, down, CurrentTime); }

void Keyboard::type(KeyStroke stroke) {
    if (stroke.shift) send(*shift_, true);
    send(stroke.keycode, true);
    send(stroke.keycode, false);
    if (stroke.shift) send(*shift_, false);
}

void Keyboard::finish() {
    XSync(display_, False);
    if (!used_) return;
    std::this_thread::sleep_for(mapping_settle_time);
    empty_spares();
    XSync(display_, False);
}

void Keyboard::empty_spares() {
    XkbDescPtr xkb = xkb_.get();
    std::uint8_t low = spares_.front().keycode, high = low;
    for (std::size_t i = 0; i < used_; ++i) {
        const SpareKey& spare = spares_[i];
        if (KeySym* symbols = XkbResizeKeySyms(xkb, spare.keycode, spare.symbols))
            std::fill(symbols, symbols + spare.symbols, NoSymbol);
        XkbSymMapRec& map = xkb->map->key_sym_map[spare.keycode];
        std::copy(std::begin(spare.types), std::end(spare.types), map.kt_index);
        map.group_info = spare.group_info;
        map.width = spare.width;
        low = std::min(low, spare.keycode);
        high = std::max(high, spare.keycode);
    }
    send_key_range(low, high);
    used_ = 0;
    lent_.clear();
}

} // namespace corvane::x11
