# The layers of src/ and who may include whom. A folder's sources may include
# its own headers and those of the layers listed for it; anything else, and two
# folders that include each other in a circle, fails the build, naming the file and
# the include that break the rule.
#
# As a function, quorvel_layer_check(SRC) adds the target that runs this file as
# a script (cmake -DSRC=... -P LayerCheck.cmake) whenever a source changes.

cmake_policy(VERSION 3.20)

# The unit a path under src/ belongs to: the folder itself for base/, serial/ and
# platform/, one level deeper for core/, app/ and tools/.
function(quorvel_layer_unit path out)
    string(REGEX MATCH "^(core|app|tools)/[^/]+" unit "${path}")
    if(NOT unit)
        string(REGEX MATCH "^[^/]+" unit "${path}")
    endif()
    set(${out} "${unit}" PARENT_SCOPE)
endfunction()

# The layers below each unit: what it may include besides itself.
function(quorvel_layer_allowed unit out)
    set(windows app/shell app/settings app/help app/waveform app/liveplot)
    if(unit STREQUAL "base")
        set(allowed "")
    elseif(unit MATCHES "^(serial|platform)$")
        set(allowed base)
    elseif(unit MATCHES "^core/")
        set(allowed base core)
    elseif(unit STREQUAL "app/session")
        set(allowed base serial core)
    elseif(unit IN_LIST windows)
        set(allowed base serial core platform app/session ${windows})
    elseif(unit STREQUAL "tools/flash")
        set(allowed base serial core app/session)
    elseif(unit STREQUAL "tools/sim")
        # The simulated board is the program's peer: it shares no code with the
        # core, only the port's table of line speeds.
        set(allowed serial)
    else()
        set(allowed "")
    endif()
    set(${out} "${allowed}" PARENT_SCOPE)
endfunction()

function(quorvel_layer_check src)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${src}/*.h ${src}/*.cpp)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layer_check.stamp)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DSRC=${src} -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake
        COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
        DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake
        COMMENT "Checking the layers of src/"
        VERBATIM)
    add_custom_target(layer_check ALL DEPENDS ${stamp})
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE OR NOT DEFINED SRC)
    return()
endif()

file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(faults "")
set(units "")
foreach(file ${sources})
    quorvel_layer_unit("${file}" unit)
    quorvel_layer_allowed("${unit}" allowed)
    list(APPEND units ${unit})
    file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
    foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
        if(NOT EXISTS ${SRC}/${header})
            continue()  # a system header, or one of another project's (gpsim)
        endif()
        quorvel_layer_unit("${header}" target)
        string(REGEX MATCH "^[^/]+" targetLayer "${target}")
        if(target STREQUAL unit)
            continue()
        endif()
        if(NOT target IN_LIST allowed AND NOT targetLayer IN_LIST allowed)
            list(APPEND faults "src/${file}: includes \"${header}\": ${unit}/ may not reach ${target}/")
            continue()
        endif()
        string(REPLACE "/" "_" key "${unit}")
        list(APPEND edges_${key} ${target})
    endforeach()
endforeach()
list(REMOVE_DUPLICATES units)

# A circle between folders: a depth-first walk that meets a folder still on its path.
function(quorvel_layer_visit unit path)
    string(REPLACE "/" "_" key "${unit}")
    if(DEFINED done_${key})
        return()
    endif()
    list(APPEND path ${unit})
    foreach(next ${edges_${key}})
        if(next IN_LIST path)
            list(FIND path ${next} from)
            list(SUBLIST path ${from} -1 circle)
            list(APPEND circle ${next})
            list(JOIN circle " -> " text)
            set(circles "${circles};folders include each other in a circle: ${text}" PARENT_SCOPE)
            set(circles "${circles};folders include each other in a circle: ${text}")
        else()
            quorvel_layer_visit(${next} "${path}")
            set(circles "${circles}" PARENT_SCOPE)
        endif()
    endforeach()
    set(done_${key} TRUE PARENT_SCOPE)
endfunction()

set(circles "")
foreach(unit ${units})
    string(REPLACE "/" "_" key "${unit}")
    if(DEFINED edges_${key})
        list(REMOVE_DUPLICATES edges_${key})
    endif()
    quorvel_layer_visit(${unit} "")
endforeach()
list(APPEND faults ${circles})
list(REMOVE_ITEM faults "")
list(REMOVE_DUPLICATES faults)

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "The layers of src/ are broken:\n  ${text}")
endif()
