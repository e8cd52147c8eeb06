# SPDX-License-Identifier: MIT
# The Python package's optional C extension (python/tavu/_speedups.c) for
# the package run from the source tree: <build>/python/_speedups<suffix>,
# which tavu/_fast.py finds beside the library it loaded. Built when CMake
# finds Python's headers (Debian: python3-dev); without them the package
# keeps to its ctypes code. It links no libtavu: the package hands it the
# library's functions.
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python3_Development.Module_FOUND)
    Python3_add_library(tavu_speedups MODULE WITH_SOABI
      python/tavu/_speedups.c)
    set_target_properties(tavu_speedups PROPERTIES OUTPUT_NAME _speedups
      LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/python"
      C_VISIBILITY_PRESET hidden)
    target_include_directories(tavu_speedups PRIVATE
      "${PROJECT_SOURCE_DIR}/include")
    target_compile_options(tavu_speedups PRIVATE -Wall -Wextra)
  endif()
endif()
