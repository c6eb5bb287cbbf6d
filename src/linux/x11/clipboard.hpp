// The CLIPBOARD selection of an X display: text and PNG both ways, and its changes. One thread
// of its own owns the connection: it answers other programs while this one owns the selection
// and hears of every change through XFixes.
//
// Bounds, as on Windows where they apply: a reading takes at most 2 seconds in all (an owner
// that does not answer in time gives no text) and at most the bytes that can hold
// `clipboard::max_text_units` UTF-16 code units; content larger than one X request can carry
// (about 16 MiB with BIG-REQUESTS) is refused to requestors rather than sent in pieces.
#pragma once

#include "base/error.hpp"
#include "desktop/clipboard.hpp"
#include "runtime/broadcast.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace corvane::x11::clipboard {

/// The selection's text, or why there is none. Never fails: content that cannot be read gives
/// no text, not concealed. Content a password manager marks secret (the target
/// "x-kde-passwordManagerHint" holding "secret", or a mark that cannot be read) is concealed.
Result<Clip> read();
/// Takes the selection with the text, offered as UTF8_STRING, text/plain;charset=utf-8, TEXT
/// and STRING (Latin-1).
Result<void> write(const std::string& text);
/// Takes the selection with the PNG file's bytes as image/png, alone. Data without the PNG
/// signature fails before the selection is touched.
Result<void> write_png(std::span<const std::uint8_t> png);
/// Starts announcing every later change of the selection on `clips`, this program's own writes
/// included (as on Windows). Fails only when the clipboard thread cannot be started.
Result<void> watch(const BroadcastSender<Clip>& clips);

} // namespace corvane::x11::clipboard
