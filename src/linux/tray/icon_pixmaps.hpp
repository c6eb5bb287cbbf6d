// The program's icon as pixels, for notification areas that cannot find it in the icon theme.
#pragma once

#include <span>
#include <vector>

namespace corvane::tray {

/// One square rendering of art/corvane-icon.svg: rows top to bottom, 4 bytes a pixel (R, G, B, A).
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::span<const unsigned char> rgba;
};

/// Every size the build rendered (generated: cmake/linux_icon.cmake).
extern const std::vector<RgbaImage> icon_pixmaps;

} // namespace corvane::tray
