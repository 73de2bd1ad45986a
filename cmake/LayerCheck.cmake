# The layers of src/ and who may include whom. A folder's sources may include
# its own headers and those of the layers listed for it; anything else, two
# folders that include each other in a circle, and within core/ two files of one
# folder that include each other in a circle (a header and its source count as
# one), fails the build, naming the file and the include that break the rule.
#
# Every include is read as the compiler finds it: "quoted" ones beside the
# including file first, then from src/; <angled> ones from src/; either one with
# "../" resolved, so that no spelling of a path reaches past the rule. An include
# that leads to no file of src/ is a system header or another project's.
#
# As a function, quorvel_layer_check(SRC) adds the target that runs this file as
# a script (cmake -DSRC=... -P LayerCheck.cmake) whenever a source changes, and
# quorvel_layer_guard(DIR) makes every library and program under DIR wait for it,
# so that no target builds past a violation, whichever one is asked for.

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

function(quorvel_layer_guard dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
            add_dependencies(${target} layer_check)
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory ${subdirectories})
        quorvel_layer_guard(${subdirectory})
    endforeach()
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE OR NOT DEFINED SRC)
    return()
endif()

# The file under src/ that an include names, or nothing: `spelling` as written
# between the quotes or angles, from the file `from` (relative to src/).
function(quorvel_layer_resolve from spelling quoted out)
    set(places "")
    if(quoted)
        get_filename_component(folder "${from}" DIRECTORY)
        list(APPEND places "${SRC}/${folder}")
    endif()
    list(APPEND places "${SRC}")
    foreach(place ${places})
        cmake_path(SET candidate NORMALIZE "${place}/${spelling}")
        if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
            cmake_path(IS_PREFIX SRC "${candidate}" NORMALIZE inside)
            if(inside)
                file(RELATIVE_PATH header "${SRC}" "${candidate}")
                set(${out} "${header}" PARENT_SCOPE)
                return()
            endif()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

# A file's module: its name without the extension and without a system's or a
# toolkit's suffix (CommPort_posix.cpp and CommPort.h are one).
function(quorvel_layer_module path out)
    get_filename_component(folder "${path}" DIRECTORY)
    get_filename_component(name "${path}" NAME_WE)
    string(REGEX REPLACE "_(posix|win32|common|qt)$" "" name "${name}")
    set(${out} "${folder}/${name}" PARENT_SCOPE)
endfunction()

cmake_path(SET SRC NORMALIZE "${SRC}")
string(REGEX REPLACE "/$" "" SRC "${SRC}")
file(GLOB_RECURSE sources RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
set(faults "")
set(units "")
set(modules "")
foreach(file ${sources})
    quorvel_layer_unit("${file}" unit)
    quorvel_layer_allowed("${unit}" allowed)
    quorvel_layer_module("${file}" module)
    list(APPEND units ${unit})
    list(APPEND modules ${module})
    file(STRINGS ${SRC}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line ${lines})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">].*" "\\1;\\2" include "${line}")
        list(GET include 0 mark)
        list(GET include 1 spelling)
        set(quoted FALSE)
        if(mark STREQUAL "\"")
            set(quoted TRUE)
        endif()
        quorvel_layer_resolve("${file}" "${spelling}" ${quoted} header)
        if(NOT header)
            continue()  # a system header, or one of another project's (gpsim)
        endif()
        quorvel_layer_unit("${header}" target)
        string(REGEX MATCH "^[^/]+" targetLayer "${target}")
        if(target STREQUAL unit)
            quorvel_layer_module("${header}" next)
            if(unit MATCHES "^core/" AND NOT next STREQUAL module)
                string(MAKE_C_IDENTIFIER "${module}" key)
                list(APPEND includes_${key} ${next})
            endif()
            continue()
        endif()
        if(NOT target IN_LIST allowed AND NOT targetLayer IN_LIST allowed)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([\"<][^\">]+[\">]).*" "\\1" written "${line}")
            list(APPEND faults "src/${file}: includes ${written}: ${unit}/ may not reach ${target}/ (src/${header})")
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

# A circle between the files of one folder of core/: the same walk over modules.
# (platform/ and serial/ hold pairs whose sources use each other's headers, an
# implementation leaning on its neighbour's; the rule is kept where the engine's
# parts must stack.)
function(quorvel_layer_visit_module module path)
    string(MAKE_C_IDENTIFIER "${module}" key)
    if(DEFINED seen_${key})
        return()
    endif()
    list(APPEND path ${module})
    foreach(next ${includes_${key}})
        if(next IN_LIST path)
            list(FIND path ${next} from)
            list(SUBLIST path ${from} -1 circle)
            list(APPEND circle ${next})
            list(JOIN circle " -> " text)
            set(circles "${circles};files of src/ include each other in a circle: ${text}")
        else()
            quorvel_layer_visit_module(${next} "${path}")
        endif()
    endforeach()
    set(circles "${circles}" PARENT_SCOPE)
    set(seen_${key} TRUE PARENT_SCOPE)
endfunction()

list(REMOVE_DUPLICATES modules)
foreach(module ${modules})
    string(MAKE_C_IDENTIFIER "${module}" key)
    if(DEFINED includes_${key})
        list(REMOVE_DUPLICATES includes_${key})
    endif()
endforeach()
foreach(module ${modules})
    quorvel_layer_visit_module(${module} "")
endforeach()
list(APPEND faults ${circles})
list(REMOVE_ITEM faults "")
list(REMOVE_DUPLICATES faults)

if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "The layers of src/ are broken:\n  ${text}")
endif()
