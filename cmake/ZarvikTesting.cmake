# GoogleTest for the test suites, and how a suite becomes CTest tests.
include(GoogleTest)

# A cross build has no GoogleTest for its target system: it builds one from sources (Debian's
# googletest package ships them in /usr/src/googletest), and find_package(GTest) then finds
# that build and its GTest:: targets.
if(ZARVIK_GTEST_SOURCE_DIR)
    include(FetchContent)
    set(INSTALL_GTEST OFF CACHE BOOL "GoogleTest is built for the tests only" FORCE)
    FetchContent_Declare(GTest SOURCE_DIR ${ZARVIK_GTEST_SOURCE_DIR} OVERRIDE_FIND_PACKAGE)
    FetchContent_MakeAvailable(GTest)
endif()

# Each test case of a suite is a CTest test of its own. Under an emulator every start of a
# program is slow, so there a suite is one test that runs all its cases. Arguments after the
# target are test properties: PROPERTIES <name> <value>...
function(zarvik_add_gtest target)
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target})
        if(ARGN)
            set_tests_properties(${target} ${ARGN})
        endif()
    else()
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${ARGN})
    endif()
endfunction()
