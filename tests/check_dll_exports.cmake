cmake_minimum_required(VERSION 3.25)
# Compares the export table of Zarvik.dll with its module-definition file and with the
# names that the public header declares, as its manifest lists them, and checks that the six
# slot I/O functions are imported from the slot library's DLL and not defined by the library.
# Usage: cmake -DLIBRARY=<dll> -DDEFINITION=<def> -DMANIFEST=<zarvik_exports.inc>
#              -DSLOT_LIBRARY=<slot dll name> -DOBJDUMP=<objdump> -P check_dll_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ZarvikExports.cmake)
zarvik_exported_names("${MANIFEST}" declared data_names)

file(STRINGS "${DEFINITION}" definition_lines REGEX "^    [A-Za-z_]")
set(listed "")
foreach(line IN LISTS definition_lines)
    string(REGEX MATCH "^    ([A-Za-z_][A-Za-z0-9_]*)" name "${line}")
    list(APPEND listed "${CMAKE_MATCH_1}")
endforeach()
list(SORT listed)

execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}" OUTPUT_VARIABLE headers
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()

# The export table: "[Ordinal/Name Pointer] Table" lists "[   n] name" per export.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]*\\[[ 0-9]+\\] [^\n]+\n)*)"
       export_block "${headers}")
# Brackets would hold a CMake list together, so the "[   n]" go before the names are listed.
string(REGEX REPLACE "[ \t]*\\[[ 0-9]+\\] " "" export_names "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" exported "${export_names}")
list(SORT exported)

# The import table of the slot library: "DLL Name: <dll>" then one "<hint> <name>" line per
# function, up to the next blank line.
string(REGEX MATCH "DLL Name: ${SLOT_LIBRARY}\n[^\n]*\n(([ \t]+[0-9a-f]+[ \t]+[0-9]+[ \t]+[A-Za-z_][A-Za-z0-9_]*\n)*)"
       slot_block "${headers}")
set(slot_functions GetSlotAddr IoReadByte IoWriteByte Slot_Register_Interrupt
    Slot_Interrupt_Done Slot_Interrupt_Close)
set(not_imported "")
set(exported_slot_functions "")
foreach(function IN LISTS slot_functions)
    if(NOT slot_block MATCHES "[ \t]${function}\n")
        list(APPEND not_imported "${function}")
    endif()
    if(function IN_LIST exported)
        list(APPEND exported_slot_functions "${function}")
    endif()
endforeach()

function(difference result left right)
    set(rest ${left})
    if(right)
        list(REMOVE_ITEM rest ${right})
    endif()
    set(${result} "${rest}" PARENT_SCOPE)
endfunction()
difference(missing "${declared}" "${exported}")
difference(extra "${exported}" "${declared}")
difference(unlisted "${declared}" "${listed}")
difference(listed_extra "${listed}" "${declared}")

list(LENGTH declared declared_count)
list(LENGTH exported exported_count)
if(missing OR extra OR unlisted OR listed_extra OR not_imported OR exported_slot_functions
   OR declared_count EQUAL 0)
    message(FATAL_ERROR "export check failed (${exported_count} exports)\n"
                        "  declared but not exported: ${missing}\n"
                        "  exported but not declared: ${extra}\n"
                        "  declared but not in the definition file: ${unlisted}\n"
                        "  in the definition file but not declared: ${listed_extra}\n"
                        "  slot functions not imported from ${SLOT_LIBRARY}: ${not_imported}\n"
                        "  slot functions exported: ${exported_slot_functions}")
endif()
message(STATUS "${declared_count} names declared, listed and exported; slot functions "
               "imported from ${SLOT_LIBRARY}")
