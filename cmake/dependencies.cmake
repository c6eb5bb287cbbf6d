# Third-party libraries, all from Debian's packages. The Windows build uses the same headers
# header-only, through a folder that holds only those libraries, so no Linux system header
# reaches the MinGW compiler.
add_library(corvane_deps INTERFACE)

if(WIN32)
    # One threading model for Asio in every translation unit of every Windows target: winpthreads,
    # the threads std::thread and std::mutex already run on with this toolchain.
    # Left to itself, Asio picks its thread type when its configuration is first read: pthreads where
    # <thread> came first, Win32 threads elsewhere, and the linker keeps one of the two copies of each
    # inline function (see src/runtime/README.md). scripts/check-thread-model.py fails the link of an
    # executable that holds Asio's Win32 thread code.
    add_compile_definitions(BOOST_ASIO_HAS_PTHREADS=1)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    function(corvane_check_thread_model target)
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check-thread-model.py $<TARGET_FILE:${target}>
            VERBATIM)
    endfunction()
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
    # These three are not among Windows' known DLLs, so a static import would be looked up beside
    # the program first: a DLL of that name in the download folder would be loaded before main()
    # could restrict the search. Delay-loaded, each is loaded at its first call, by then from the
    # system folder only (platform::prepare_process). cmake/delay-load/NAME.def lists the functions
    # taken from each; one missing there fails the link.
    find_program(CORVANE_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
    set(delay_dir ${CMAKE_BINARY_DIR}/delay-load)
    file(MAKE_DIRECTORY ${delay_dir})
    set(delay_libs)
    foreach(dll iphlpapi bcrypt mswsock)
        set(def ${CMAKE_CURRENT_LIST_DIR}/delay-load/${dll}.def)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
        execute_process(COMMAND ${CORVANE_DLLTOOL} --input-def ${def} --dllname ${dll}.dll
                                --output-delaylib ${delay_dir}/lib${dll}_delay.a
                        COMMAND_ERROR_IS_FATAL ANY)
        list(APPEND delay_libs ${delay_dir}/lib${dll}_delay.a)
    endforeach()
    target_link_libraries(corvane_deps INTERFACE
        ${delay_libs} delayimp ws2_32 shell32 ole32 oleaut32 uuid user32 advapi32)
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
    # The icon on the session bus (StatusNotifierItem, dbusmenu, notifications): sd-bus of libsystemd.
    pkg_check_modules(SDBUS REQUIRED IMPORTED_TARGET libsystemd)
    target_link_libraries(corvane_deps INTERFACE PkgConfig::SDBUS)
    # Keyboard layouts of Wayland compositors, for input by key codes (KWin's fake input).
    pkg_check_modules(XKBCOMMON REQUIRED IMPORTED_TARGET xkbcommon)
    target_link_libraries(corvane_deps INTERFACE PkgConfig::XKBCOMMON)
    if(CORVANE_SANITIZE OR CORVANE_TSAN)
        # Header-only logging, so the sanitizers see its atomics and locks as well.
        target_link_libraries(corvane_deps INTERFACE Boost::headers spdlog::spdlog_header_only fmt::fmt-header-only
                              Threads::Threads)
    else()
        target_link_libraries(corvane_deps INTERFACE Boost::headers spdlog::spdlog fmt::fmt Threads::Threads)
    endif()
    target_compile_definitions(corvane_deps INTERFACE BOOST_ASIO_NO_DEPRECATED)
endif()
