// The Windows clipboard: reading its text (with the privacy markers of password managers),
// writing text or a PNG image, and the change count the watcher polls. Needs no Windows headers
// (named apart from the portable clipboard.hpp, which it builds on).
#pragma once

#include "base/error.hpp"
#include "desktop/clipboard.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace corvane::win::clipboard {

/// The clipboard's text, or why there is none. Never fails: a clipboard that cannot be opened or
/// read gives no text, not concealed.
Clip read();
/// Puts the text on the clipboard as Unicode text, replacing what was there.
Result<void> write(const std::string& text);
/// Puts the PNG file's bytes on the clipboard in the "PNG" format, alone. Data without the PNG
/// signature fails before the clipboard is touched.
Result<void> write_png(std::span<const std::uint8_t> png);
/// The clipboard's sequence number: it changes whenever the content does.
std::uint32_t change_count();

} // namespace corvane::win::clipboard
