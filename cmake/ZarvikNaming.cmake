# The naming check: clang-tidy's identifier-naming check (.clang-tidy; the rule is
# CONTRIBUTING.md's "Names") over the project's C++ sources, compiled as the build compiles
# them (compile_commands.json). The target `naming` runs it on a built tree; the test `naming`
# runs it with the suite. Neither exists when clang-tidy is not installed (Debian:
# clang-tidy), nor in a cross build. The C sources (examples, C tests) are applications of the
# C interface and are not checked.
if(CMAKE_CROSSCOMPILING)
    return()
endif()
find_program(ZARVIK_CLANG_TIDY NAMES clang-tidy)
find_program(ZARVIK_RUN_CLANG_TIDY NAMES run-clang-tidy run-clang-tidy.py)
if(NOT ZARVIK_CLANG_TIDY OR NOT ZARVIK_RUN_CLANG_TIDY)
    message(STATUS "clang-tidy was not found: no naming check (Debian: clang-tidy)")
    return()
endif()

set(zarvik_naming_dirs "src|include|gcode|vslot|tools|bindings|bench|tests|support")
set(zarvik_naming_command
    ${ZARVIK_RUN_CLANG_TIDY} -clang-tidy-binary ${ZARVIK_CLANG_TIDY} -p ${PROJECT_BINARY_DIR}
    -quiet -j 4
    # Only the naming check: the compiler's own warnings are the build's business.
    -extra-arg=-w
    "-header-filter=^${PROJECT_SOURCE_DIR}/(${zarvik_naming_dirs})/"
    "^${PROJECT_SOURCE_DIR}/(${zarvik_naming_dirs})/.*\\.cpp$")

add_custom_target(naming COMMAND ${zarvik_naming_command}
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} VERBATIM
                  COMMENT "The naming check (clang-tidy readability-identifier-naming)")
# The Python module includes the bindings that the build writes from the header.
if(TARGET zarvik_python)
    add_dependencies(naming zarvik_python)
endif()

# The names do not change with the sanitizers, so the sanitizer builds' suites skip the test.
if(ZARVIK_BUILD_TESTS AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_test(NAME naming COMMAND ${zarvik_naming_command} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(naming PROPERTIES PROCESSORS 4 TIMEOUT 600)
endif()
