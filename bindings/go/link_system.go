// SPDX-License-Identifier: MIT

//go:build tavu_system

package tavu

// #cgo pkg-config: tavu
import "C"
