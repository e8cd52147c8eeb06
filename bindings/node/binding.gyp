# SPDX-License-Identifier: MIT
# The addon, linked with the static library of a CMake build of libtavu
# (tavu_build, by default the source tree's build/); scripts/build.js runs
# node-gyp with the headers of the node that runs it.
{
  "variables": {
    "tavu_build%": "<(module_root_dir)/../../build"
  },
  "targets": [{
    "target_name": "tavu",
    "sources": ["src/tavu_node.cc"],
    "include_dirs": ["<(module_root_dir)/../../include"],
    "defines": ["TAVU_STATIC", "NAPI_VERSION=8"],
    "cflags_cc": ["-std=c++17", "-O2", "-Wall", "-Wextra", "-fvisibility=hidden",
                  "-fvisibility-inlines-hidden"],
    "cflags_cc!": ["-fno-exceptions", "-std=gnu++17"],
    "libraries": ["<(tavu_build)/libtavu.a", "-lm", "-Wl,--exclude-libs,ALL"]
  }]
}
