// The clipboard bridge, the portable half: what a clipboard observation is, how the clipboard's
// UTF-16 text becomes UTF-8 (and back), the PNG signature check, and the watcher thread that
// announces every change of the clipboard. The platform hands in how to read the clipboard and
// its change count (src/win/desktop/system_clipboard on Windows).
#pragma once

#include "base/error.hpp"
#include "runtime/broadcast.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

/// One observation of the clipboard.
struct Clip {
    /// Absent when there is no text, it is empty, it could not be read, or the content is concealed.
    std::optional<std::string> text;
    /// The content's source marked it private; `text` is then absent.
    bool concealed = false;

    bool operator==(const Clip&) const = default;
};

namespace clipboard {

inline constexpr std::chrono::milliseconds poll_interval{700};
/// The most UTF-16 code units of clipboard text that are read: a phone gets at most this much.
inline constexpr std::size_t max_text_units = 0x400000;

/// The clipboard text held in `units`: up to the first NUL, at most `max_text_units` code units,
/// with every unpaired surrogate replaced by U+FFFD. Nothing when that leaves no text.
std::optional<std::string> text_from_utf16(std::u16string_view units);

/// The text as UTF-16 followed by one NUL code unit, as the clipboard holds text.
std::u16string to_utf16_with_nul(std::string_view utf8);

/// The memory one observation holds, in bytes.
inline std::size_t held_bytes(const Clip& clip) { return sizeof(Clip) + (clip.text ? clip.text->capacity() : 0); }

/// True when the data starts with the eight-byte PNG signature.
bool is_png(std::span<const std::uint8_t> data);

/// Starts the detached thread "clipboard-watcher": every `poll_interval` it compares
/// `change_count` with the last value seen and, when it changed, sends what `read` gives on
/// `clips`. The content present at start is not announced. Fails only when no thread can be made.
Result<void> spawn_watcher(BroadcastSender<Clip> clips, std::function<std::uint32_t()> change_count,
                           std::function<Clip()> read);

} // namespace clipboard
} // namespace corvane
