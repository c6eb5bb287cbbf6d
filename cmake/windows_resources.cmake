# The Windows executable's resources: the icon is drawn once as art/corvane-icon.svg and turned
# into an .ico of every size the shell asks for (rsvg-convert renders each size, icotool packs
# them; the 256-pixel image stays PNG-compressed, as Windows expects), beside the manifest and the
# version details of src/win/resources.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(icon_source ${CMAKE_SOURCE_DIR}/art/corvane-icon.svg)
set(icon_dir ${CMAKE_BINARY_DIR}/icon)
set(icon_pngs)
foreach(size 16 20 24 32 40 48 64)
    add_custom_command(OUTPUT ${icon_dir}/icon-${size}.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
        COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${icon_dir}/icon-${size}.png ${icon_source}
        DEPENDS ${icon_source} VERBATIM)
    list(APPEND icon_pngs ${icon_dir}/icon-${size}.png)
endforeach()
add_custom_command(OUTPUT ${icon_dir}/icon-256.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
    COMMAND ${RSVG_CONVERT} -w 256 -h 256 -o ${icon_dir}/icon-256.png ${icon_source}
    DEPENDS ${icon_source} VERBATIM)
set(corvane_ico ${icon_dir}/corvane.ico)
add_custom_command(OUTPUT ${corvane_ico}
    COMMAND ${ICOTOOL} -c -o ${corvane_ico} ${icon_pngs} --raw=${icon_dir}/icon-256.png
    DEPENDS ${icon_pngs} ${icon_dir}/icon-256.png VERBATIM)
add_custom_target(corvane_icon DEPENDS ${corvane_ico})

set(corvane_file_version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(corvane_version_commas ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
set(corvane_manifest ${CMAKE_BINARY_DIR}/corvane.manifest)
configure_file(${CMAKE_SOURCE_DIR}/src/win/resources/corvane.manifest ${corvane_manifest} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/src/win/resources/corvane.rc.in ${CMAKE_BINARY_DIR}/corvane.rc @ONLY)
set(corvane_resources ${CMAKE_BINARY_DIR}/corvane.rc)
set_source_files_properties(${corvane_resources} PROPERTIES OBJECT_DEPENDS "${corvane_ico};${corvane_manifest}")
