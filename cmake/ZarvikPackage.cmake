# Installation and the CMake package: find_package(zarvik) gives zarvik::zarvik (the
# library) and zarvik::vslot (the slot I/O stand-in); pkg-config gives zarvik and
# zarvik-vslot.
include(CMakePackageConfigHelpers)

set(ZARVIK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarvik)

install(TARGETS zarvik zarvik_vslot EXPORT zarvikTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zarvik.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/vslot/include/vslot
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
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
