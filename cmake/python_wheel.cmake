# SPDX-License-Identifier: MIT
# The Python package as a wheel that carries libtavu.so and the default
# data (python/setup.py copies them from this build): the target
# python_wheel leaves it in <build>/python-dist/. It uses Debian's pip,
# setuptools and wheel, with no index and no build isolation, so it works
# offline. Not part of "all".
find_package(Python3 COMPONENTS Interpreter QUIET)
if(Python3_Interpreter_FOUND AND TAVU_BUILD_TOOLS AND NOT WIN32)
  add_custom_target(python_wheel
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${PROJECT_BINARY_DIR}/python-dist"
    COMMAND ${CMAKE_COMMAND} -E env
      "TAVU_NATIVE_BUILD=${PROJECT_BINARY_DIR}"
      "${Python3_EXECUTABLE}" -m pip wheel --no-build-isolation --no-deps
      --no-index --disable-pip-version-check -q
      -w "${PROJECT_BINARY_DIR}/python-dist" "${PROJECT_SOURCE_DIR}/python"
    DEPENDS tavu tavu_data
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
    COMMENT "Building the Python wheel in python-dist/"
    VERBATIM)
endif()
