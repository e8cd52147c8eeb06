/* SPDX-License-Identifier: MIT */
// tests/tools/cli_run.h: runs a built program as a user would, with given
// arguments, standard input and environment, and collects what it did.
#ifndef TAVU_TESTS_TOOLS_CLI_RUN_H_
#define TAVU_TESTS_TOOLS_CLI_RUN_H_

#include <string>
#include <utility>
#include <vector>

namespace tavu_test {

struct cli_result {
  std::string out;  // standard output
  std::string err;  // standard error
  int status;       // exit status; 128 + the signal when killed
};

// Environment changes for the child: name and value, or name and null to
// remove the variable.
using env_changes = std::vector<std::pair<std::string, const char*>>;

// Runs program with args (argv[0] is the program's path), feeding input to
// its standard input, in the directory cwd (empty: the current one).
cli_result cli_run(const std::string& program,
                   const std::vector<std::string>& args,
                   const std::string& input = std::string(),
                   const env_changes& env = env_changes(),
                   const std::string& cwd = std::string());

}  // namespace tavu_test

#endif  // TAVU_TESTS_TOOLS_CLI_RUN_H_
