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
    find_package(GTest REQUIRED)
else()
    find_package(GTest QUIET)
endif()
if(GTest_FOUND)
    set(ZARVIK_GTEST_FOUND ON)
else()
    message(WARNING
        "GoogleTest was not found: the test suites are skipped. The library, the tools and "
        "the examples are built, and ctest runs the examples and the checks that need no "
        "GoogleTest. Install GoogleTest (Debian: libgtest-dev libgmock-dev) for the suites, "
        "or configure with -DZARVIK_BUILD_TESTS=OFF for no tests at all.")
endif()

# Under Wine, the first programs that start in a fresh prefix race to create it and its
# server: several at once fail with "chdir to .../server-...". One test that every program
# test needs boots the prefix and leaves a server running for the others.
if(CMAKE_CROSSCOMPILING AND ZARVIK_WINE)
    get_filename_component(wine_directory ${ZARVIK_WINE} DIRECTORY)
    find_program(ZARVIK_WINESERVER NAMES wineserver HINTS ${wine_directory} /usr/lib/wine
                 NO_CMAKE_FIND_ROOT_PATH)
    add_test(NAME wine_server
             COMMAND ${CMAKE_COMMAND} -DWINE=${ZARVIK_WINE} -DWINESERVER=${ZARVIK_WINESERVER}
                     -P ${CMAKE_CURRENT_LIST_DIR}/start_wine_server.cmake)
    set_tests_properties(wine_server PROPERTIES FIXTURES_SETUP wine_server TIMEOUT 300)
    set(ZARVIK_WINE_FIXTURE wine_server)
endif()

# Marks a test that runs one of the build's programs, so that under Wine it waits for the
# wine server.
function(zarvik_test_runs_program test)
    if(ZARVIK_WINE_FIXTURE)
        set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED ${ZARVIK_WINE_FIXTURE})
    endif()
endfunction()

# Each test case of a suite is a CTest test of its own, named after the case (the name that
# its INSTANTIATE_TEST_SUITE_P gives it, not its parameter's printed value). Under an
# emulator every start of a program is slow, so there a suite is one test that runs all its
# cases. Arguments after the target are test properties: PROPERTIES <name> <value>...
function(zarvik_add_gtest target)
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target})
        if(ARGN)
            set_tests_properties(${target} ${ARGN})
        endif()
        zarvik_test_runs_program(${target})
    else()
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${ARGN})
    endif()
endfunction()
