// Base64 as phones send clipboard images in it.
#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane {

/// Lenient standard base64: whitespace and "=" are skipped anywhere; leftover bits dropped.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

} // namespace corvane
