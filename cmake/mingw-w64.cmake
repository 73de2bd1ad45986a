# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (package mingw-w64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
# The posix thread model is the one that has std::thread and std::mutex.
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLE}-g++-posix ${MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLE}-gcc-posix ${MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine without the compiler's DLLs next to them. Qt's
# DLLs and the programs on them share the compiler's runtime DLLs instead, so
# that all of them have one C++ runtime (QUORVEL_MINGW_SHARED_RUNTIME).
if(NOT QUORVEL_MINGW_SHARED_RUNTIME)
    set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
endif()
# Qt for mingw-w64 (scripts/build-qt-mingw) is found inside its own folder.
if(QUORVEL_QT_MINGW)
    list(APPEND CMAKE_FIND_ROOT_PATH ${QUORVEL_QT_MINGW})
endif()

# Debian's wine64 keeps its programs in /usr/lib/wine, off the PATH.
find_program(WINE_PROGRAM NAMES wine64 wine PATHS /usr/lib/wine)
if(WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
