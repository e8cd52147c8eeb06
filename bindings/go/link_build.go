// SPDX-License-Identifier: MIT

//go:build !tavu_system

package tavu

// Linked with the static library of the source tree's CMake build
// (tools/run_tests.sh or cmake --build build), so a program carries the
// library. With -tags tavu_system, pkg-config's tavu (an installed
// library) is used instead.

// #cgo CFLAGS: -I${SRCDIR}/../../include -DTAVU_STATIC
// #cgo LDFLAGS: ${SRCDIR}/../../build/libtavu.a -lstdc++ -lm
import "C"
