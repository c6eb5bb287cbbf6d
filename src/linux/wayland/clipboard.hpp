// The clipboard of a wlroots compositor, through its data-control protocol
// (zwlr_data_control_manager_v1): text and PNG both ways, and its changes. One thread of its own
// owns a connection of its own: it writes this program's content to other programs while this
// one holds the selection, and hears of every change.
//
// Bounds, as on X11: a reading takes at most 2 seconds in all (a program that does not finish
// writing in time gives no text), at most 1,024 offered types are noted, and at most the bytes
// that can hold `clipboard::max_text_units` UTF-16 code units are read. This program's own
// content is written to at most `Outgoing::max_readers` readers at once, each given up after
// `Outgoing::reader_time`.
#pragma once

#include "base/error.hpp"
#include "desktop/clipboard.hpp"
#include "runtime/broadcast.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace corvane::wayland::clipboard {

/// Whether the compositor offers data control (and a seat to use it on); asked once.
bool offered();

/// What every clipboard call says where the compositor offers no data control.
Error not_offered();

/// The selection's text. Content that cannot be read gives no text, not concealed; content a
/// password manager marks secret (the type "x-kde-passwordManagerHint" holding "secret", or a
/// mark that cannot be read) is concealed. Fails only without data control.
Result<Clip> read();
/// Takes the selection with the text, offered as text/plain;charset=utf-8, UTF8_STRING,
/// text/plain, TEXT and STRING (Latin-1).
Result<void> write(const std::string& text);
/// Takes the selection with the PNG file's bytes as image/png, alone. Data without the PNG
/// signature fails before the selection is touched.
Result<void> write_png(std::span<const std::uint8_t> png);
/// Starts announcing every later change of the selection on `clips`, this program's own writes
/// included. Fails only when the clipboard thread cannot be started.
Result<void> watch(const BroadcastSender<Clip>& clips);

} // namespace corvane::wayland::clipboard
