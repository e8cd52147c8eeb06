# SPDX-License-Identifier: MIT
# Replays every committed fuzz corpus as a ctest under the compiler of the
# build (gcc too): each target linked with fuzz/replay_main.cc instead of
# libFuzzer. Included from tests/CMakeLists.txt.
set(TAVU_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz)

add_library(tavu_fuzz_replay_util STATIC
  ${TAVU_FUZZ_DIR}/fuzz_util.cc ${TAVU_FUZZ_DIR}/fixtures.cc)
target_link_libraries(tavu_fuzz_replay_util PUBLIC tavu_internal)
target_include_directories(tavu_fuzz_replay_util PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(tavu_fuzz_replay_util PRIVATE -Wall -Wextra)

foreach(target text_fuzz xdb_fuzz text_dict_fuzz rules_fuzz chunk_fuzz
    fast_paths_fuzz)
  add_executable(${target}_replay ${TAVU_FUZZ_DIR}/${target}.cc
    ${TAVU_FUZZ_DIR}/replay_main.cc)
  target_link_libraries(${target}_replay PRIVATE tavu_fuzz_replay_util)
  target_compile_options(${target}_replay PRIVATE -Wall -Wextra)
  add_test(NAME fuzz_replay.${target}
    COMMAND ${target}_replay ${TAVU_FUZZ_DIR}/corpus/${target})
endforeach()
target_sources(chunk_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR}/tools/text_chunk.cc)
target_sources(fast_paths_fuzz_replay PRIVATE
  ${PROJECT_SOURCE_DIR}/tests/fast_paths_check.cc)
