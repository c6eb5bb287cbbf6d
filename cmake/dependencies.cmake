# Third-party libraries, all from Debian's packages. The Windows build uses the same headers
# header-only, through a folder that holds only those libraries, so no Linux system header
# reaches the MinGW compiler.
add_library(corvane_deps INTERFACE)

if(WIN32)
    set(deps_include ${CMAKE_BINARY_DIR}/deps-include)
    file(MAKE_DIRECTORY ${deps_include})
    foreach(lib boost spdlog fmt CLI)
        if(NOT EXISTS ${deps_include}/${lib})
            file(CREATE_LINK /usr/include/${lib} ${deps_include}/${lib} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(corvane_deps SYSTEM INTERFACE ${deps_include})
    target_compile_definitions(corvane_deps INTERFACE
        FMT_HEADER_ONLY SPDLOG_HEADER_ONLY
        _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
        BOOST_ASIO_NO_DEPRECATED)
    target_link_libraries(corvane_deps INTERFACE
        ws2_32 mswsock bcrypt iphlpapi shell32 ole32 user32 advapi32)
    target_link_options(corvane_deps INTERFACE -static -static-libgcc -static-libstdc++)
    target_compile_options(corvane_deps INTERFACE -Wa,-mbig-obj)

    # GoogleTest from Debian's source package, built with the cross compiler.
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
    find_package(Boost 1.81 REQUIRED)
    find_package(fmt REQUIRED)
    find_package(spdlog REQUIRED)
    find_package(Threads REQUIRED)
    find_package(GTest REQUIRED)
    find_package(benchmark REQUIRED)
    # The Linux desktop: X11 with XTest (input) and XFixes (clipboard changes).
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xtst xfixes)
    target_link_libraries(corvane_deps INTERFACE PkgConfig::X11LIBS)
    if(CORVANE_SANITIZE OR CORVANE_TSAN)
        # Header-only logging, so the sanitizers see its atomics and locks as well.
        target_link_libraries(corvane_deps INTERFACE Boost::headers spdlog::spdlog_header_only fmt::fmt-header-only
                              Threads::Threads)
    else()
        target_link_libraries(corvane_deps INTERFACE Boost::headers spdlog::spdlog fmt::fmt Threads::Threads)
    endif()
    target_compile_definitions(corvane_deps INTERFACE BOOST_ASIO_NO_DEPRECATED)
endif()
