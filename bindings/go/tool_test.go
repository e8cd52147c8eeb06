// SPDX-License-Identifier: MIT

package tavu

import "os/exec"

func runTool(tool, file string) (string, error) {
	out, err := exec.Command(tool, "--quiet", file).Output()
	return string(out), err
}
