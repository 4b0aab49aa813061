# SPDX-License-Identifier: MIT
# Cross-building the 32-bit Windows DLLs on Linux with mingw-w64, and running
# the test programs under Wine:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
# The posix thread model is the one whose C++ library has std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(DERVO_MINGW i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DERVO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DERVO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${DERVO_MINGW}-windres)
set(CMAKE_DLLTOOL ${DERVO_MINGW}-dlltool)
set(CMAKE_OBJDUMP ${DERVO_MINGW}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${DERVO_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest and test discovery run every Windows program through Wine.
find_program(DERVO_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DERVO_WINE})

# No package of GoogleTest for this target: the tests build it from Debian's
# sources.
set(DERVO_GOOGLETEST_SOURCE /usr/src/googletest)

# nlohmann-json is header-only: the build machine's copy serves the target
# too, reached through a folder of its own (see simulator/CMakeLists.txt).
set(DERVO_NLOHMANN_JSON_HEADERS /usr/include/nlohmann)
