# Writes BuildInfo.h, run as a script at every build:
#   cmake -DOUT=header -DVERSION=x.y.z -DAPP_ID=id -DSOURCE=folder [-DGIT=git] -P BuildInfo.cmake
# The header is written anew only when its text changes, so that only a new commit
# or a changed work tree recompiles the programs' entry points.
set(text "${VERSION}")
if(GIT)
    execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --show-toplevel
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    # Only the project's own checkout: a source tree unpacked inside another one
    # has no history of its own.
    if(NOT failed AND top)
        file(REAL_PATH ${top} top)
        file(REAL_PATH ${SOURCE} source)
        if(top STREQUAL source)
            execute_process(COMMAND ${GIT} -C ${SOURCE} describe --tags --always --dirty
                OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
            if(NOT failed AND described)
                set(text "${VERSION} (git ${described})")
            endif()
        endif()
    endif()
endif()
set(content "// Made by the build (cmake/BuildInfo.cmake).
#pragma once
constexpr char QuorvelVersion[] = \"${text}\";
constexpr char QuorvelAppId[] = \"${APP_ID}\";
")
if(EXISTS ${OUT})
    file(READ ${OUT} old)
    if(old STREQUAL content)
        return()
    endif()
endif()
file(WRITE ${OUT} "${content}")
