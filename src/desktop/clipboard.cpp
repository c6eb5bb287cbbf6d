/*
 * Converts clipboard text between UTF-16 and UTF-8, recognises PNG data and runs the thread that
 * reports clipboard changes. The conversions keep no state. The watcher owns its callables and
 * compares change counts, so the content is read when the count has moved and not on each poll.
 */
#include "desktop/clipboard.hpp"

#include "base/text.hpp"
#include "base/thread_name.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>

namespace corvane::clipboard {

std::optional<std::string> text_from_utf16(std::u16string_view units) {
    // Without a NUL, find gives npos and the unit limit applies. A cut in the middle of a
    // surrogate pair leaves a lone high half, which is replaced below.
    units = units.substr(0, std::min(units.find(u'\0'), max_text_units));
    if (units.empty()) return std::nullopt;
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Joins a pair and steps past its low half: 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
        } else if (high || low) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string to_utf16_with_nul(std::string_view utf8) {
    std::u16string out;
    // Enough for any text, since no character takes more UTF-16 units than UTF-8 bytes; the extra
    // one is the NUL.
    out.reserve(utf8.size() + 1);
    for (char32_t c : utf8_scalars(utf8)) {
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    out += u'\0';
    return out;
}

bool is_png(std::span<const std::uint8_t> data) {
    static constexpr std::array<std::uint8_t, 8> signature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

Result<void> spawn_watcher(BroadcastSender<Clip> clips, std::function<std::uint32_t()> change_count,
                           std::function<Clip()> read) {
    auto watch = [clips = std::move(clips), change_count = std::move(change_count), read = std::move(read)] {
        platform::name_current_thread("clipboard-watcher");
        // Taken on the new thread, so a change made before this call is not announced.
        auto last_seen = change_count();
        for (;;) {
            std::this_thread::sleep_for(poll_interval);
            auto now = change_count();
            if (now == last_seen) continue;
            // A change whose reading fails is announced all the same (as no text) and counts as seen.
            clips.send(read());
            // Stores the count from before the read, so a change during the read is noticed on the
            // next poll.
            last_seen = now;
        }
    };
    // Creating a thread reports failure only by throwing; it is turned into an error value here.
    try {
        std::thread(std::move(watch)).detach();
    } catch (const std::system_error& e) {
        return Error(e.what()).context("spawn clipboard watcher");
    }
    return ok();
}

} // namespace corvane::clipboard
