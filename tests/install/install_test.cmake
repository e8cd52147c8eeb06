# SPDX-License-Identifier: MIT
# Installs the build tree into a scratch prefix and uses what landed there
# as an outside project would: a C consumer built with find_package(tavu)
# and one built from pkg-config's flags, the installed tools run from their
# installed place. Run with cmake -P; every failure names what went wrong.
set(prefix "${SCRATCH}/prefix")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")

function(run_checked what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_out "${out}" PARENT_SCOPE)
endfunction()

function(expect_equal what want got)
  if(NOT "${want}" STREQUAL "${got}")
    message(FATAL_ERROR "${what}: want '${want}', got '${got}'")
  endif()
endfunction()

run_checked("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}"
  --prefix "${prefix}")

foreach(f "${INCLUDEDIR}/tavu.h" "${INCLUDEDIR}/tavu.hpp" "${LIBDIR}/libtavu.so" "${LIBDIR}/libtavu.a"
    "${LIBDIR}/pkgconfig/tavu.pc" "${LIBDIR}/cmake/tavu/tavuConfig.cmake"
    "${LIBDIR}/cmake/tavu/tavuConfigVersion.cmake"
    "${LIBDIR}/cmake/tavu/tavuTargets.cmake" "${BINDIR}/tavu"
    "${BINDIR}/tavu-dict" "${MANDIR}/man1/tavu.1" "${MANDIR}/man1/tavu-dict.1")
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

# find_package(tavu 1.0) finds it; a major version it is not does not.
set(cm "${SCRATCH}/cmake-consumer")
run_checked("configuring the find_package consumer" ${CMAKE_COMMAND}
  -S "${CONSUMER_DIR}" -B "${cm}" -G "${GENERATOR}"
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
run_checked("building the find_package consumer" ${CMAKE_COMMAND} --build "${cm}")
run_checked("running the find_package consumer" "${cm}/consumer" "hello (world)")
expect_equal("find_package consumer output" "hello ( world )\n" "${run_out}")
run_checked("the find_package consumer's TAVU_DATADIR" "${cm}/consumer"
  --datadir)
expect_equal("tavu::datadir" "${prefix}/${DATADIR}/tavu\n" "${run_out}")

execute_process(COMMAND ${CMAKE_COMMAND} -S "${CONSUMER_DIR}"
  -B "${SCRATCH}/cmake-consumer-v2" -G "${GENERATOR}"
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
  -DWANT_VERSION=2.0
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "find_package(tavu 2.0) accepted version ${VERSION}")
endif()

# The installed tools run from the prefix, finding the library beside them
# and the data under share/tavu.
run_checked("installed tavu --version" "${prefix}/${BINDIR}/tavu" --version)
expect_equal("installed tavu --version" "tavu ${VERSION}\n" "${run_out}")
file(WRITE "${SCRATCH}/in.txt" "hello (world)\n")
run_checked("installed tavu" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
  "${prefix}/${BINDIR}/tavu" --no-dict --no-rules "${SCRATCH}/in.txt")
expect_equal("installed tavu output" "hello ( world )\n" "${run_out}")
run_checked("installed tavu --help" ${CMAKE_COMMAND} -E env --unset=TAVU_DATA
  "${prefix}/${BINDIR}/tavu" --help)
string(FIND "${run_out}" "${prefix}/${BINDIR}/" at)
if(at EQUAL -1)
  message(FATAL_ERROR "installed tavu does not look for data beside itself:\n${run_out}")
endif()
# The build folder is the build tree's business: an installed copy neither
# names it nor looks into it.
string(FIND "${run_out}" "${BUILD_DIR}/data" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "installed tavu --help names the build folder:\n${run_out}")
endif()
if(EXISTS "${prefix}/${DATADIR}/tavu/dict-utf8.xdb")
  run_checked("installed tavu with its default data" ${CMAKE_COMMAND} -E env
    --unset=TAVU_DATA "${prefix}/${BINDIR}/tavu" "${SCRATCH}/in.txt")
  run_checked("installed tavu-dict info" "${prefix}/${BINDIR}/tavu-dict" info
    "${prefix}/${DATADIR}/tavu/dict-utf8.xdb")
endif()

# pkg-config: the prefix is the one installed into, the rest follows it.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(NOT PKG_CONFIG)
  message("tavu_install: skipped the pkg-config half: no pkg-config")
  return()
endif()
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
run_checked("pkg-config --variable=prefix" ${PKG_CONFIG} --variable=prefix tavu)
string(STRIP "${run_out}" got)
expect_equal("tavu.pc prefix" "${prefix}" "${got}")
run_checked("pkg-config --modversion" ${PKG_CONFIG} --modversion tavu)
string(STRIP "${run_out}" got)
expect_equal("tavu.pc version" "${VERSION}" "${got}")
run_checked("pkg-config --cflags --libs" ${PKG_CONFIG} --cflags --libs tavu)
string(STRIP "${run_out}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run_checked("building the pkg-config consumer" ${C_COMPILER} -std=c99
  "${CONSUMER_DIR}/main.c" ${flags} -o "${SCRATCH}/pc-consumer")
run_checked("running the pkg-config consumer" ${CMAKE_COMMAND} -E env
  "LD_LIBRARY_PATH=${prefix}/${LIBDIR}" "${SCRATCH}/pc-consumer" "a (b)")
expect_equal("pkg-config consumer output" "a ( b )\n" "${run_out}")

# The README's C and C++ examples, built as it says against the installed
# prefix, find the installed data through pkg-config's datadir and run from
# the run path with no library path set.
run_checked("pkg-config --variable=datadir" ${PKG_CONFIG} --variable=datadir tavu)
string(STRIP "${run_out}" datadir)
expect_equal("tavu.pc datadir" "${prefix}/${DATADIR}/tavu" "${datadir}")
run_checked("pkg-config --variable=libdir" ${PKG_CONFIG} --variable=libdir tavu)
string(STRIP "${run_out}" libdir)
file(READ "${README}" readme)
foreach(example demo.c demo.cc)
  string(FIND "${readme}" "<!-- example: ${example} -->" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no example ${example}")
  endif()
  string(SUBSTRING "${readme}" ${at} -1 rest)
  string(FIND "${rest}" "\n" line_end)
  math(EXPR body_at "${line_end} + 1")
  string(SUBSTRING "${rest}" ${body_at} -1 rest)
  string(FIND "${rest}" "\n" fence_end)
  math(EXPR code_at "${fence_end} + 1")
  string(SUBSTRING "${rest}" ${code_at} -1 rest)
  string(FIND "${rest}" "```" code_end)
  string(SUBSTRING "${rest}" 0 ${code_end} code)
  file(WRITE "${SCRATCH}/${example}" "${code}")
  if(example STREQUAL "demo.c")
    set(compiler ${C_COMPILER} -std=c99)
  else()
    set(compiler ${CXX_COMPILER} -std=c++17)
  endif()
  run_checked("building the README's ${example}" ${compiler}
    "${SCRATCH}/${example}" -o "${SCRATCH}/${example}.out" ${flags}
    "-DTAVU_DATADIR=\"${datadir}\"" "-Wl,-rpath,${libdir}")
  if(EXISTS "${datadir}/dict-utf8.xdb")
    run_checked("running the README's ${example}" ${CMAKE_COMMAND} -E env
      --unset=LD_LIBRARY_PATH --unset=TAVU_DATA "${SCRATCH}/${example}.out")
    string(FIND "${run_out}" "北京/ns" found)
    if(found EQUAL -1)
      message(FATAL_ERROR "the README's ${example} printed:\n${run_out}")
    endif()
  endif()
endforeach()
