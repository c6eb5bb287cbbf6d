#include "linux/wayland/seat_layout.hpp"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "base/text.hpp"

#include <fmt/format.h>

namespace corvane::wayland {
namespace {

constexpr std::uint32_t keysym_shift = 0xffe1;       // Shift_L
constexpr std::uint32_t keysym_level3 = 0xfe03;      // ISO_Level3_Shift (AltGr)
constexpr std::uint32_t right_alt = 100;             // KEY_RIGHTALT

struct KeymapEvent {
    std::string text;
    std::uint32_t group = 0;
    bool received = false;
};

void on_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto* event = static_cast<KeymapEvent*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            // The text ends with its NUL inside `size`.
            const char* begin = static_cast<const char*>(mapped);
            event->text.assign(begin, strnlen(begin, size));
            munmap(mapped, size);
            event->received = true;
        }
    }
    close(fd);
}
void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_modifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t group) {
    static_cast<KeymapEvent*>(data)->group = group;
}

void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

// Every event of the version bound needs its handler: libwayland calls them unchecked.
constexpr wl_keyboard_listener keyboard_listener{on_keymap, on_enter, on_leave, on_key, on_modifiers, on_repeat_info};

} // namespace

void SeatLayout::Free::operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
void SeatLayout::Free::operator()(xkb_context* c) const { xkb_context_unref(c); }

Result<SeatLayout> SeatLayout::from_text(std::string_view text, std::uint32_t group) {
    SeatLayout map;
    map.context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!map.context_) return Error("no XKB context");
    std::string copy(text);
    map.keymap_.reset(xkb_keymap_new_from_string(map.context_.get(), copy.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!map.keymap_) return Error("the compositor's keyboard layout could not be read");
    map.group_ = group;
    return map;
}

Result<SeatLayout> SeatLayout::from_layout(const char* layout, const char* variant) {
    SeatLayout map;
    map.context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!map.context_) return Error("no XKB context");
    xkb_rule_names names{nullptr, nullptr, layout, variant, nullptr};
    map.keymap_.reset(xkb_keymap_new_from_names(map.context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!map.keymap_) return Error(std::string("no XKB layout \"") + layout + "\"");
    return map;
}

Result<SeatLayout> SeatLayout::of_seat(Connection& connection) {
    // A seat of its own, to hear its capabilities: asking a seat without a keyboard for one is an error.
    // Version 5 has the releases that free the compositor's side of the seat and keyboard bound here.
    auto* seat = static_cast<wl_seat*>(connection.bind(wl_seat_interface, 5));
    if (!seat) return Error("the compositor has no seat");
    std::uint32_t capabilities = 0;
    static constexpr wl_seat_listener seat_listener{
        [](void* data, wl_seat*, std::uint32_t caps) { *static_cast<std::uint32_t*>(data) = caps; },
        [](void*, wl_seat*, const char*) {}};
    wl_seat_add_listener(seat, &seat_listener, &capabilities);
    KeymapEvent event;
    auto read = connection.roundtrip();
    if (read && (capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) {
        auto* keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard, &keyboard_listener, &event);
        read = connection.roundtrip();
        if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) wl_keyboard_release(keyboard);
        else wl_keyboard_destroy(keyboard);
    }
    if (wl_seat_get_version(seat) >= WL_SEAT_RELEASE_SINCE_VERSION) wl_seat_release(seat);
    else wl_seat_destroy(seat);
    if (!read) return read.error().context("reading the keyboard layout");
    if (!event.received) return Error("the compositor's seat has no keyboard");
    return from_text(event.text, event.group);
}

std::optional<std::uint32_t> SeatLayout::code_of_plain(std::uint32_t keysym) const {
    auto min = xkb_keymap_min_keycode(keymap_.get()), max = xkb_keymap_max_keycode(keymap_.get());
    for (auto code = min; code <= max; ++code) {
        const xkb_keysym_t* syms = nullptr;
        int count = xkb_keymap_key_get_syms_by_level(keymap_.get(), code, group_, 0, &syms);
        for (int i = 0; i < count; ++i)
            if (syms[i] == keysym && code >= evdev_offset) return code - evdev_offset;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> SeatLayout::code_of_level3() const {
    // The AltGr key where it is one: layouts also put the symbol on a key no keyboard has (<LVL3>).
    const xkb_keysym_t* syms = nullptr;
    int count = xkb_keymap_key_get_syms_by_level(keymap_.get(), right_alt + evdev_offset, group_, 0, &syms);
    if (count == 1 && syms[0] == keysym_level3) return right_alt;
    return code_of_plain(keysym_level3);
}

std::optional<KeyStroke> SeatLayout::find(std::uint32_t keysym) const {
    auto* keymap = keymap_.get();
    const xkb_mod_mask_t shift = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    auto level3_index = xkb_keymap_mod_get_index(keymap, "Mod5");
    const xkb_mod_mask_t level3 = level3_index == XKB_MOD_INVALID ? 0 : 1u << level3_index;
    auto shift_code = code_of_plain(keysym_shift);
    std::optional<std::uint32_t> level3_code;
    if (level3) level3_code = code_of_level3();

    std::optional<KeyStroke> best;
    int best_rank = 4;
    auto min = xkb_keymap_min_keycode(keymap), max = xkb_keymap_max_keycode(keymap);
    for (auto code = min; code <= max; ++code) {
        if (code < evdev_offset) continue;
        auto levels = xkb_keymap_num_levels_for_key(keymap, code, group_);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            int count = xkb_keymap_key_get_syms_by_level(keymap, code, group_, level, &syms);
            bool gives = false;
            for (int i = 0; i < count; ++i) gives = gives || syms[i] == keysym;
            if (!gives) continue;
            xkb_mod_mask_t masks[8];
            auto mask_count = xkb_keymap_key_get_mods_for_level(keymap, code, group_, level, masks, 8);
            for (std::size_t m = 0; m < mask_count; ++m) {
                // Only what pressing Shift and AltGr can give: not Caps Lock, not NumLock.
                if (masks[m] & ~(shift | level3)) continue;
                bool needs_shift = masks[m] & shift, needs_level3 = level3 && (masks[m] & level3);
                if ((needs_shift && !shift_code) || (needs_level3 && !level3_code)) continue;
                int rank = (needs_level3 ? 2 : 0) + (needs_shift ? 1 : 0);
                if (rank >= best_rank) continue;
                KeyStroke stroke{code - evdev_offset, {}};
                if (needs_shift) stroke.held.push_back(*shift_code);
                if (needs_level3) stroke.held.push_back(*level3_code);
                best = stroke;
                best_rank = rank;
            }
        }
    }
    return best;
}

Result<std::vector<KeyStroke>> strokes_for(const SeatLayout& keymap, const std::vector<std::uint32_t>& keysyms) {
    std::vector<KeyStroke> strokes;
    strokes.reserve(keysyms.size());
    for (auto keysym : keysyms) {
        auto stroke = keymap.find(keysym);
        if (!stroke) return Error("the keyboard layout has no key for " + describe_keysym(keysym));
        strokes.push_back(std::move(*stroke));
    }
    return strokes;
}

std::string describe_keysym(std::uint32_t keysym) {
    if (auto c = xkb_keysym_to_utf32(keysym); c >= 0x20 && c != 0x7F) {
        std::string text;
        append_utf8(text, c);
        return fmt::format("{} (U+{:04X})", quote_text(text), static_cast<std::uint32_t>(c));
    }
    char name[64];
    if (xkb_keysym_get_name(keysym, name, sizeof name) > 0) return name;
    return fmt::format("the keysym {:#x}", keysym);
}

} // namespace corvane::wayland
