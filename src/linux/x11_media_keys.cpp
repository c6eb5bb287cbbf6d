/*
 * Answers a media key press with an error, pressing nothing.
 */
#include "linux/x11_media_keys.hpp"

namespace corvane::x11 {

Result<void> press_media_key(std::uint16_t) { return Error("pressing media keys is not available on this platform"); }

} // namespace corvane::x11
