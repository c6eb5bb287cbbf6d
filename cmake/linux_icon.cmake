# The icon the Linux notification area shows when the theme has none of the name (a copy that is
# not installed): art/corvane-icon.svg rendered at the panels' usual sizes by rsvg-convert, turned
# into raw RGBA by ImageMagick, and compiled in as pixel arrays (cmake/embed_pixmaps.cmake).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(IMAGEMAGICK_CONVERT convert REQUIRED)

set(icon_source ${CMAKE_SOURCE_DIR}/art/corvane-icon.svg)
set(pixmap_dir ${CMAKE_BINARY_DIR}/icon-pixmaps)
set(pixmap_sizes 22 32 48)
set(pixmap_raws)
foreach(size ${pixmap_sizes})
    add_custom_command(OUTPUT ${pixmap_dir}/icon-${size}.rgba
        COMMAND ${CMAKE_COMMAND} -E make_directory ${pixmap_dir}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${pixmap_dir}/icon-${size}.png ${icon_source}
        COMMAND ${IMAGEMAGICK_CONVERT} ${pixmap_dir}/icon-${size}.png -depth 8 RGBA:${pixmap_dir}/icon-${size}.rgba
        DEPENDS ${icon_source} VERBATIM)
    list(APPEND pixmap_raws ${pixmap_dir}/icon-${size}.rgba)
endforeach()
set(corvane_icon_pixmaps ${CMAKE_BINARY_DIR}/generated/icon_pixmaps.cpp)
add_custom_command(OUTPUT ${corvane_icon_pixmaps}
    COMMAND ${CMAKE_COMMAND} "-DSIZES=${pixmap_sizes}" -DDIR=${pixmap_dir} -DOUT=${corvane_icon_pixmaps}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_pixmaps.cmake
    DEPENDS ${pixmap_raws} ${CMAKE_SOURCE_DIR}/cmake/embed_pixmaps.cmake VERBATIM)
