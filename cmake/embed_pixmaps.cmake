# Writes OUT: the raw RGBA images DIR/icon-N.rgba of each N in SIZES as the icon's pixmaps
# (src/linux/tray/icon_pixmaps.hpp).
# SIZES arrives as a list ("22;32;48").
set(body "")
set(table "")
foreach(size ${SIZES})
    file(READ ${DIR}/icon-${size}.rgba hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND body "const unsigned char pixels_${size}[] = {${bytes}};\n")
    string(APPEND table "    {${size}, ${size}, {pixels_${size}, sizeof(pixels_${size})}},\n")
endforeach()
file(WRITE ${OUT} "// Generated from art/corvane-icon.svg by CMake.
#include \"linux/tray/icon_pixmaps.hpp\"

namespace corvane::tray {
namespace {
${body}} // namespace

extern const std::vector<RgbaImage> icon_pixmaps = {
${table}};

} // namespace corvane::tray
")
