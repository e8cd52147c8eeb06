/* SPDX-License-Identifier: MIT */
// tests/tools/cli_fixture.h: what the tests of tavu and tavu-dict share: a
// scratch directory per test, files written in it, and the built tools run
// there as users run them.
#ifndef TAVU_TESTS_TOOLS_CLI_FIXTURE_H_
#define TAVU_TESTS_TOOLS_CLI_FIXTURE_H_

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_util.h"
#include "tests/tools/cli_run.h"

namespace tavu_test {

// s with every "{dir}" replaced by dir.
std::string fill(std::string s, const std::string& dir);
std::vector<std::string> fill(const std::vector<std::string>& args,
                              const std::string& dir);

// The arguments as a shell line would show them, for traces.
std::string joined(const std::vector<std::string>& args);

// Each test has a scratch directory of its own: the tools' working
// directory and their temporary one (the caches of dictionaries go there),
// and "{dir}" in their arguments.
class CliTest : public ::testing::Test {
 protected:
  // Runs tavu-dict with args, feeding it input.
  cli_result dict(const std::vector<std::string>& args,
                  const std::string& input = std::string());

  // Runs tavu likewise, with the default data looked up in data_dir(),
  // which holds nothing unless a test puts it there, and its own chunk
  // size; extra adds to or overrides its environment.
  cli_result tavu(const std::vector<std::string>& args,
                  const std::string& input = std::string(),
                  const env_changes& extra = env_changes());

  std::string data_dir() const { return path("data"); }

  // The full path of name in the scratch directory.
  std::string path(const std::string& name) const;

  // Writes bytes to name in the scratch directory; returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;

  // Writes the word list name.txt and builds the XDB file name from it with
  // tavu-dict build -c charset; returns the XDB file's path.
  std::string build_xdb(const std::string& name, const std::string& list,
                        const char* charset = "utf8");

  // The names in the scratch directory that start with prefix, sorted.
  std::vector<std::string> names_starting(const std::string& prefix) const;

  // The names in the scratch directory but the caches' directory, sorted.
  std::vector<std::string> names() const;

  scratch_dir dir_;
};

}  // namespace tavu_test

#endif  // TAVU_TESTS_TOOLS_CLI_FIXTURE_H_
