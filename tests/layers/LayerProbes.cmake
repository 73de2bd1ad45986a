# cmake -DSOURCE=<project> -DWORK=<scratch folder> -DGENERATOR=<generator> -DCXX=<compiler> -P LayerProbes.cmake
#
# The tree's src/ is copied (the rest of the project is linked), configured once,
# and built with a probe in it: an include that reaches from the core up into the
# session, spelt relative to the including file for `--target quorvel_core` and
# in angle brackets for `--target quorvel`, and a circle between two files of the
# engine. Each must fail the build with the check's message, before anything is
# compiled; without a probe the check passes.
cmake_minimum_required(VERSION 3.20)

set(tree ${WORK}/tree)
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${tree})
file(COPY ${SOURCE}/src DESTINATION ${tree})
file(GLOB entries RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(entry ${entries})
    if(NOT entry MATCHES "^(src|build.*|run|\\.git)$")
        file(CREATE_LINK ${SOURCE}/${entry} ${tree}/${entry} SYMBOLIC)
    endif()
endforeach()

set(probe ${tree}/src/core/bootloader/LayerProbe.h)
file(WRITE ${probe} "#pragma once\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${build} -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX}
                        -DQUORVEL_TESTS=OFF
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the copy does not configure:\n${output}")
endif()

set(failures "")
# Builds `target` and expects it to fail with `expected` in the output, or to
# succeed when `expected` is empty; nothing may have been compiled first.
function(expect_build target expected what)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target ${target}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(expected STREQUAL "")
        if(NOT result EQUAL 0)
            set(failures "${failures}\n${what}: the build failed:\n${output}" PARENT_SCOPE)
        endif()
        return()
    endif()
    string(FIND "${output}" "The layers of src/ are broken" broken)
    string(FIND "${output}" "${expected}" named)
    if(result EQUAL 0 OR broken LESS 0 OR named LESS 0)
        set(failures "${failures}\n${what}: the build of ${target} did not fail with \"${expected}\":\n${output}"
            PARENT_SCOPE)
    elseif(output MATCHES "Building CXX object")
        set(failures "${failures}\n${what}: something was compiled before the check:\n${output}" PARENT_SCOPE)
    endif()
endfunction()

expect_build(layer_check "" "no probe")

file(WRITE ${probe} "#pragma once\n#include \"../../app/session/Session.h\"\n")
expect_build(quorvel_core
    "src/core/bootloader/LayerProbe.h: includes \"../../app/session/Session.h\": core/bootloader/ may not reach app/session/"
    "a relative include")

file(WRITE ${probe} "#pragma once\n#  include <app/session/Session.h>\n")
expect_build(quorvel
    "src/core/bootloader/LayerProbe.h: includes <app/session/Session.h>: core/bootloader/ may not reach app/session/"
    "an include in angle brackets")

file(WRITE ${probe} "#pragma once\n")
file(APPEND ${tree}/src/core/bootloader/FastTransfer.h "#include \"core/bootloader/FlashEngine.h\"\n")
expect_build(quorvel-flash
    "files of src/ include each other in a circle: core/bootloader/FastTransfer -> core/bootloader/FlashEngine -> core/bootloader/FastTransfer"
    "two files of the engine in a circle")

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
file(REMOVE_RECURSE ${WORK})
