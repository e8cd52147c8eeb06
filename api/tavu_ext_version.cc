// SPDX-License-Identifier: MIT
// tavu_version and tavu_version_number: the version the build was given
// (the project's version in CMakeLists.txt, its one place).
#include "tavu_ext.h"

#if !defined(TAVU_VERSION_MAJOR) || !defined(TAVU_VERSION_MINOR) || \
    !defined(TAVU_VERSION_PATCH)
#error "the build passes TAVU_VERSION_MAJOR, _MINOR and _PATCH"
#endif

#define TAVU_STRINGIFY_(x) #x
#define TAVU_STRINGIFY(x) TAVU_STRINGIFY_(x)

static_assert(TAVU_VERSION_MINOR < 100 && TAVU_VERSION_PATCH < 100,
              "tavu_version_number gives minor and patch two digits each");

const char* tavu_version(void) {
  return TAVU_STRINGIFY(TAVU_VERSION_MAJOR) "." TAVU_STRINGIFY(
      TAVU_VERSION_MINOR) "." TAVU_STRINGIFY(TAVU_VERSION_PATCH);
}

int tavu_version_number(void) {
  return TAVU_VERSION_MAJOR * 10000 + TAVU_VERSION_MINOR * 100 +
         TAVU_VERSION_PATCH;
}
