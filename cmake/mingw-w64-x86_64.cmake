# SPDX-License-Identifier: MIT
# Cross-builds libtavu.dll (x86_64) with Debian's mingw-w64 toolchain
# (packages g++-mingw-w64-x86-64, wine and wine64):
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-win -j
#
# The -posix compiler variant is the one whose libstdc++ has the standard
# thread support the tests use. Test executables run under Wine: CTest and
# gtest test discovery start them through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVU_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVU_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVU_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVU_MINGW_TRIPLE}-windres)

# Libraries and headers come from the toolchain's own sysroot only; build
# tools (sh, python, wine) still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVU_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# wine64 sits outside PATH on Debian; the wine wrapper picks it for 64-bit
# programs as well.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TAVU_WINE NAMES wine64 wine
    PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
  if(TAVU_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVU_WINE})
  endif()
endif()
