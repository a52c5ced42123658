# The exported names of the library, read from the manifest of its exports (written from the
# public header by zarvik_manifest): one ZARVIK_FUNCTION or ZARVIK_VARIABLE row per export.
# Sets <names> to all of them, sorted, and <data_names> to the variables among them.
function(zarvik_exported_names manifest names data_names)
    file(STRINGS "${manifest}" rows REGEX "^ZARVIK_(FUNCTION|VARIABLE)\\(")
    set(all "")
    set(data "")
    foreach(row IN LISTS rows)
        string(REGEX MATCH "^ZARVIK_(FUNCTION|VARIABLE)\\(([A-Za-z_][A-Za-z0-9_]*)," name "${row}")
        list(APPEND all "${CMAKE_MATCH_2}")
        if(CMAKE_MATCH_1 STREQUAL "VARIABLE")
            list(APPEND data "${CMAKE_MATCH_2}")
        endif()
    endforeach()
    list(SORT all)
    set(${names} "${all}" PARENT_SCOPE)
    set(${data_names} "${data}" PARENT_SCOPE)
endfunction()

# Writes the module-definition file of <library_name>.dll at build time: exactly the header's
# names, written by the manifest's generator (see ZarvikManifest.cmake).
function(zarvik_write_module_definition library_name file)
    add_custom_command(
        OUTPUT ${file}
        COMMAND ${ZARVIK_MANIFEST_COMMAND} --def ${library_name} ${ZARVIK_PUBLIC_HEADER} ${file}
        DEPENDS ${ZARVIK_MANIFEST_GENERATOR} ${ZARVIK_PUBLIC_HEADER}
        COMMENT "Writing ${library_name}.def from zarvik.h"
        VERBATIM)
endfunction()
