# The manifest of the exports, zarvik_exports.inc, written at build time from the public
# header by zarvik_manifest (tools/manifest): one row per export, from which zarvik-run's
# table, the bad-input test, the bus-access census and the export checks are made. Code that
# includes it links zarvik_exports.
#
# Sets ZARVIK_MANIFEST_COMMAND (the generator, which runs on the build machine),
# ZARVIK_MANIFEST_GENERATOR (what a file that it writes depends on: its target, and in a
# cross build its program too) and ZARVIK_EXPORTS_MANIFEST (the manifest's path).
set(ZARVIK_PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/zarvik.h)
set(ZARVIK_EXPORTS_MANIFEST ${PROJECT_BINARY_DIR}/generated/zarvik_exports.inc)

if(CMAKE_CROSSCOMPILING)
    # The cross compiler's programs do not run here: the generator is built apart, with
    # the build machine's compiler.
    include(ExternalProject)
    set(host_manifest_dir ${PROJECT_BINARY_DIR}/host-manifest)
    set(ZARVIK_MANIFEST_COMMAND ${host_manifest_dir}/zarvik_manifest)
    ExternalProject_Add(zarvik_host_manifest
        SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/manifest
        BINARY_DIR ${host_manifest_dir}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        INSTALL_COMMAND ""
        BUILD_ALWAYS TRUE
        BUILD_BYPRODUCTS ${ZARVIK_MANIFEST_COMMAND})
    set(ZARVIK_MANIFEST_GENERATOR zarvik_host_manifest ${ZARVIK_MANIFEST_COMMAND})
else()
    add_subdirectory(${PROJECT_SOURCE_DIR}/tools/manifest ${PROJECT_BINARY_DIR}/tools/manifest)
    set(ZARVIK_MANIFEST_COMMAND $<TARGET_FILE:zarvik_manifest>)
    set(ZARVIK_MANIFEST_GENERATOR zarvik_manifest)
endif()

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated)
add_custom_command(
    OUTPUT ${ZARVIK_EXPORTS_MANIFEST}
    COMMAND ${ZARVIK_MANIFEST_COMMAND} ${ZARVIK_PUBLIC_HEADER} ${ZARVIK_EXPORTS_MANIFEST}
    DEPENDS ${ZARVIK_MANIFEST_GENERATOR} ${ZARVIK_PUBLIC_HEADER}
    COMMENT "Writing the manifest of the exports from zarvik.h"
    VERBATIM)
add_custom_target(zarvik_exports_manifest ALL DEPENDS ${ZARVIK_EXPORTS_MANIFEST})

add_library(zarvik_exports INTERFACE)
# With manifest_rows.h, which reads a row's parameters in constant expressions.
target_include_directories(zarvik_exports INTERFACE ${PROJECT_BINARY_DIR}/generated
                                                    ${PROJECT_SOURCE_DIR}/tools/manifest)
add_dependencies(zarvik_exports zarvik_exports_manifest)
