# SPDX-License-Identifier: MIT
# cmake --build build --target dist: the release tarball
# <build>/libtavu-VERSION.tar.gz of the sources committed at HEAD (with the
# default data, which is committed), unpacking to libtavu-VERSION/ and
# building there with the README's two commands. Needs a git checkout: a
# tarball is made from what is committed, never from a working tree that
# may hold more.
find_package(Git QUIET)
set(TAVU_DIST_NAME "libtavu-${PROJECT_VERSION}")
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  add_custom_target(dist
    COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" archive
      --format=tar.gz "--prefix=${TAVU_DIST_NAME}/"
      -o "${PROJECT_BINARY_DIR}/${TAVU_DIST_NAME}.tar.gz" HEAD
    COMMENT "Writing ${TAVU_DIST_NAME}.tar.gz of the sources at HEAD"
    VERBATIM)
else()
  add_custom_target(dist
    COMMAND "${CMAKE_COMMAND}" -E echo
      "dist: the release tarball is made from a git checkout of libtavu (with git installed)"
    COMMAND "${CMAKE_COMMAND}" -E false
    VERBATIM)
endif()
