// SHA-256 (FIPS 180-4). Written here because no packaged library offers it to both the native
// and the static, header-only Windows build.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace corvane {

std::array<std::uint8_t, 32> sha256(std::string_view data);

} // namespace corvane
