# SPDX-License-Identifier: MIT
# Install rules beyond the libraries and the header (installed by the
# top-level list): the CMake package, tavu.pc, the tools and the default
# data. Included at the end of the top-level CMakeLists.txt.
include(CMakePackageConfigHelpers)

set(TAVU_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/tavu")

# find_package(tavu): tavu::tavu and tavu::tavu_static, relocatable.
install(EXPORT tavuTargets NAMESPACE tavu:: DESTINATION "${TAVU_CMAKE_DIR}")
set(TAVU_DATA_INSTALL_DIR "${CMAKE_INSTALL_DATADIR}/tavu")
configure_package_config_file(cmake/tavuConfig.cmake.in
  "${PROJECT_BINARY_DIR}/tavuConfig.cmake"
  INSTALL_DESTINATION "${TAVU_CMAKE_DIR}"
  PATH_VARS TAVU_DATA_INSTALL_DIR)
write_basic_package_version_file("${PROJECT_BINARY_DIR}/tavuConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/tavuConfig.cmake"
  "${PROJECT_BINARY_DIR}/tavuConfigVersion.cmake"
  DESTINATION "${TAVU_CMAKE_DIR}")

# tavu.pc: every path relative to ${prefix}, and the prefix the one of the
# install itself, so that "cmake --install --prefix DIR" gets DIR. The
# first pass fills in everything else and leaves @TAVU_INSTALL_PREFIX@.
foreach(kind LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(TAVU_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(TAVU_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(TAVU_PC_PREFIX "@TAVU_INSTALL_PREFIX@")
configure_file(cmake/tavu.pc.in "${PROJECT_BINARY_DIR}/tavu.pc.prefixless" @ONLY)
install(CODE "
  set(TAVU_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/tavu.pc.prefixless\"
    \"${PROJECT_BINARY_DIR}/pkgconfig/tavu.pc\" @ONLY)
")
install(FILES "${PROJECT_BINARY_DIR}/pkgconfig/tavu.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

if(TAVU_BUILD_TOOLS)
  install(TARGETS tavu_cli tavu_dict RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
  install(FILES tools/man/tavu.1 tools/man/tavu-dict.1
    DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  # The tools look for their data at this place relative to bin/.
  if(TAVU_DATA_FILES)
    install(FILES ${TAVU_DATA_FILES} DESTINATION "${CMAKE_INSTALL_DATADIR}/tavu")
  endif()
endif()

# The licence of the code and what a user gets, with the package's docs.
install(FILES LICENSE NOTICE CHANGELOG.md DESTINATION "${CMAKE_INSTALL_DOCDIR}")
