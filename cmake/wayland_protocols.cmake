# The Wayland protocols the Linux desktop speaks: wayland-scanner turns each protocol file into a client
# header and its interface tables, built into the core library. Protocols of this distribution's packages
# are read where they are installed; the rest are under src/linux/wayland/protocols.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(wayland_scanner wayland-scanner wayland_scanner)
if(NOT wayland_scanner)
    message(FATAL_ERROR "wayland-scanner is not installed (Debian: libwayland-bin)")
endif()

file(GLOB corvane_wayland_protocol_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/linux/wayland/protocols/*.xml)
set(corvane_wayland_generated ${CMAKE_BINARY_DIR}/generated/wayland)
set(corvane_wayland_sources)
foreach(xml IN LISTS corvane_wayland_protocol_files CORVANE_WAYLAND_SYSTEM_PROTOCOLS)
    get_filename_component(name ${xml} NAME_WE)
    set(header ${corvane_wayland_generated}/${name}-client-protocol.h)
    set(code ${corvane_wayland_generated}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header} ${code}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${corvane_wayland_generated}
        COMMAND ${wayland_scanner} client-header ${xml} ${header}
        COMMAND ${wayland_scanner} private-code ${xml} ${code}
        DEPENDS ${xml}
        COMMENT "Generating the Wayland protocol ${name}")
    list(APPEND corvane_wayland_sources ${header} ${code})
endforeach()
