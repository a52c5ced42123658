# Installation and the CMake package: find_package(zarvik) gives zarvik::zarvik (the
# library), zarvik::vslot (the slot I/O stand-in) and, when the tools were built,
# zarvik::zarvik-run and zarvik::zarvik-trace; pkg-config gives zarvik and zarvik-vslot.
# zarvik::trace_decoder, the static trace decoder, comes along with zarvik::vslot, whose
# trace is made of its records.
#
#   bin/                     zarvik-run, zarvik-trace (and the DLLs on Windows)
#   lib/                     libzarvik, libzarvik_vslot, libzarvik_trace_decoder,
#                            cmake/zarvik/, pkgconfig/
#   include/zarvik.h         the library's C interface
#   include/zarvik_slot_io.h the six slot I/O functions that the library imports and a slot
#                            library defines (zarvik::slot_io, for a slot library of one's own)
#   include/zarvik_vslot.h   vslot's C interface: the virtual card's faults and clock
#   include/zarvik/vslot/    vslot's C++ interface (C++20): #include <vslot/vslot.h>
#   include/zarvik/wire/     the map of the card's slot window, which vslot's interface uses
#   include/zarvik/trace/    the trace decoder's interface, which vslot's trace is made of
#   share/doc/zarvik/        README, CHANGELOG, CONTRIBUTING, LICENSE, the reference pages in
#                            docs/ with their pictures, and the examples
# Where toml++ was found, also zarvik::gcode, the G-code front end (the component "gcode",
# its C++20 headers in include/zarvik/gcode/), zarvik::gcode_run, which runs programs on a
# card, zarvik::gcode_c, the C entry to both (include/zarvik/gcode.h, libzarvik_gcode_c),
# and zarvik-gcode in bin/.
include(CMakePackageConfigHelpers)

set(ZARVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarvik)
# vslot's headers lie in a directory of the package's own, so that "vslot/" cannot clash
# with another package's headers; its targets and .pc file add that directory.
set(ZARVIK_VSLOT_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zarvik)

set(ZARVIK_INSTALLED_TARGETS zarvik zarvik_vslot zarvik_wire zarvik_trace_decoder)
if(ZARVIK_BUILD_TOOLS)
    list(APPEND ZARVIK_INSTALLED_TARGETS zarvik-run zarvik-trace)
    # The installed tools find the installed libraries from where they lie, wherever the
    # prefix is, without LD_LIBRARY_PATH.
    file(RELATIVE_PATH ZARVIK_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    if(APPLE)
        set(ZARVIK_TOOLS_RPATH "@loader_path/${ZARVIK_BIN_TO_LIB}")
    else()
        set(ZARVIK_TOOLS_RPATH "$ORIGIN/${ZARVIK_BIN_TO_LIB}")
    endif()
    set_target_properties(zarvik-run zarvik-trace PROPERTIES INSTALL_RPATH "${ZARVIK_TOOLS_RPATH}")
endif()
# The G-code front end, with its tool when the tools were built. The package's config finds
# toml++, which the library links.
set(ZARVIK_PACKAGE_HAS_GCODE OFF)
if(ZARVIK_GCODE_FOUND)
    set(ZARVIK_PACKAGE_HAS_GCODE ON)
    list(APPEND ZARVIK_INSTALLED_TARGETS zarvik_gcode zarvik_gcode_run)
    if(TARGET zarvik-gcode)
        list(APPEND ZARVIK_INSTALLED_TARGETS zarvik-gcode)
        # Its run links the card's library.
        set_target_properties(zarvik-gcode PROPERTIES INSTALL_RPATH "${ZARVIK_TOOLS_RPATH}")
    endif()
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/gcode/include/zarvik/gcode
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarvik FILES_MATCHING PATTERN "*.h")
    install(FILES ${PROJECT_SOURCE_DIR}/gcode/run/include/zarvik/gcode/run.h
            DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarvik/gcode)
    if(TARGET zarvik_gcode_c)
        list(APPEND ZARVIK_INSTALLED_TARGETS zarvik_gcode_c)
        install(FILES ${PROJECT_SOURCE_DIR}/include/zarvik/gcode.h
                DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarvik)
    endif()
endif()

install(TARGETS ${ZARVIK_INSTALLED_TARGETS} zarvik_slot_io EXPORT zarvikTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zarvik.h
              ${PROJECT_SOURCE_DIR}/include/slot_io/zarvik_slot_io.h
              ${PROJECT_SOURCE_DIR}/vslot/include/zarvik_vslot.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/vslot/include/vslot DESTINATION ${ZARVIK_VSLOT_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/src/wire/window.h DESTINATION ${ZARVIK_VSLOT_INCLUDEDIR}/wire)
install(FILES ${PROJECT_SOURCE_DIR}/src/trace/decoder.h DESTINATION ${ZARVIK_VSLOT_INCLUDEDIR}/trace)

# The documents keep the source tree's layout, so that their links between each other hold.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
              ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.svg" PATTERN "*.png")
# The examples, to read and to build against the package (README: "With pkg-config"); the
# build of the source tree's own examples stays behind.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.c" PATTERN "*.cpp" PATTERN "*.zr" PATTERN "*.py"
        PATTERN "*.toml" PATTERN "*.ngc"
        PATTERN "__pycache__" EXCLUDE)
install(FILES ${PROJECT_SOURCE_DIR}/vslot/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/vslot)
install(FILES ${PROJECT_SOURCE_DIR}/tools/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/tools)

install(EXPORT zarvikTargets NAMESPACE zarvik:: DESTINATION ${ZARVIK_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zarvikConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zarvikConfig.cmake
                              INSTALL_DESTINATION ${ZARVIK_CMAKE_DIR})
# Versions of one major number keep the C interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zarvikConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zarvikConfig.cmake
              ${PROJECT_BINARY_DIR}/zarvikConfigVersion.cmake
        DESTINATION ${ZARVIK_CMAKE_DIR})

# The prefix is found from where the .pc file lies, so that an installation may be moved
# (or made with cmake --install --prefix).
file(RELATIVE_PATH ZARVIK_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZARVIK_PC_TO_PREFIX "${ZARVIK_PC_TO_PREFIX}")
foreach(package zarvik zarvik-vslot)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${package}.pc.in
                   ${PROJECT_BINARY_DIR}/${package}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${package}.pc
            DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
