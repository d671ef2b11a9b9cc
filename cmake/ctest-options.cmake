# SPDX-License-Identifier: MIT
# Prints, one a line, the options of ctest's command line that the test
# preset PRESET of SOURCE_DIR's CMakePresets.json sets, for a run of its
# tests from another folder, which a preset's run cannot take:
#
#   cmake -DSOURCE_DIR=. -DPRESET=test -P cmake/ctest-options.cmake
#
# It fails on a field of the preset that it cannot translate, so that what
# the preset says is never left out.
file(READ ${SOURCE_DIR}/CMakePresets.json presets)
string(JSON count LENGTH "${presets}" testPresets)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON name GET "${presets}" testPresets ${index} name)
    if(name STREQUAL PRESET)
        string(JSON preset GET "${presets}" testPresets ${index})
    endif()
endforeach()
if(NOT DEFINED preset)
    message(FATAL_ERROR "CMakePresets.json has no test preset ${PRESET}")
endif()

# The options of each field, as "GROUP.FIELD VALUE OPTION...".
set(options "output.outputOnFailure ON --output-on-failure" "output.outputJUnitFile * --output-junit *"
            "execution.noTestsAction error --no-tests=error" "execution.jobs * --parallel *")
string(JSON groups LENGTH "${preset}")
math(EXPR last "${groups} - 1")
foreach(index RANGE ${last})
    string(JSON group MEMBER "${preset}" ${index})
    string(JSON type TYPE "${preset}" ${group})
    if(group STREQUAL "inherits")
        message(FATAL_ERROR "the test preset ${PRESET} inherits, which ${CMAKE_CURRENT_LIST_FILE} does not follow")
    elseif(NOT type STREQUAL "OBJECT")
        continue() # name, configurePreset and the like say nothing of the run
    endif()
    string(JSON fields LENGTH "${preset}" ${group})
    math(EXPR last_field "${fields} - 1")
    foreach(field_index RANGE ${last_field})
        string(JSON field MEMBER "${preset}" ${group} ${field_index})
        string(JSON value GET "${preset}" ${group} ${field})
        set(translated "")
        foreach(option IN LISTS options)
            string(REPLACE " " ";" words "${option}")
            list(POP_FRONT words key wanted)
            if(key STREQUAL "${group}.${field}" AND (wanted STREQUAL "*" OR wanted STREQUAL value))
                list(TRANSFORM words REPLACE "^\\*$" "${value}")
                set(translated "${words}")
            endif()
        endforeach()
        if(translated STREQUAL "")
            message(FATAL_ERROR "the test preset ${PRESET} sets ${group}.${field} to ${value}, which ${CMAKE_CURRENT_LIST_FILE} does not translate")
        endif()
        foreach(word IN LISTS translated)
            execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${word}")
        endforeach()
    endforeach()
endforeach()
