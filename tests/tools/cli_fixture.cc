// SPDX-License-Identifier: MIT
// tests/tools/cli_fixture.cc: the scratch directory and the runs of the
// built tools (TAVU_BIN, TAVU_DICT_BIN: the test's compile definitions).
#include "tests/tools/cli_fixture.h"

namespace tavu_test {

// Expands "{dir}" in the arguments that dict() and tavu() pass to the tools, so tests can name
// scratch files before knowing the directory. The search resumes after the inserted text, so a dir
// that itself holds "{dir}" is not expanded again and the loop ends. With dir "/t", "{dir}/a"
// becomes "/t/a" and the next search starts at 2.
std::string fill(std::string s, const std::string& dir) {
  for (size_t at = s.find("{dir}"); at != std::string::npos;
       at = s.find("{dir}", at + dir.size())) {
    s.replace(at, 5, dir);
  }
  return s;
}

std::vector<std::string> fill(const std::vector<std::string>& args,
                              const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(fill(a, dir));
  return out;
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  // The space depends on s, not on the position: empty arguments at the front leave no trace,
  // later ones show as a doubled space.
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

cli_result CliTest::dict(const std::vector<std::string>& args,
                         const std::string& input) {
  return cli_run(TAVU_DICT_BIN, fill(args, dir_.path()), input,
                 {{"TMPDIR", dir_.path().c_str()}}, dir_.path());
}

cli_result CliTest::tavu(const std::vector<std::string>& args,
                         const std::string& input, const env_changes& extra) {
  // Named so that the pointer put in env stays valid until the run returns; data_dir() returns a
  // temporary.
  const std::string data = data_dir();
  env_changes env = {{"TMPDIR", dir_.path().c_str()},
                     {"TAVU_DATA", data.c_str()},
                     {"TAVU_CHUNK_BYTES", nullptr}};
  // Goes after the defaults, so that a test's own value for the same variable can override them.
  env.insert(env.end(), extra.begin(), extra.end());
  return cli_run(TAVU_BIN, fill(args, dir_.path()), input, env, dir_.path());
}

std::string CliTest::path(const std::string& name) const {
  return dir_.path() + "/" + name;
}

std::string CliTest::write(const std::string& name,
                           const std::string& bytes) const {
  return dir_.write(name, bytes);
}

std::string CliTest::build_xdb(const std::string& name, const std::string& list,
                               const char* charset) {
  const std::string txt = write(name + ".txt", list);
  const std::string xdb = path(name);
  cli_result r = dict({"build", "-c", charset, txt, xdb});
  // A failed build is recorded without stopping the test, and the path is returned even then.
  EXPECT_EQ(0, r.status) << r.err;
  return xdb;
}

std::vector<std::string> CliTest::names_starting(
    const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& n : dir_names(dir_.path())) {
    // A name shorter than prefix compares unequal; an empty prefix matches every name.
    if (n.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
  }
  return out;
}

std::vector<std::string> CliTest::names() const {
  std::vector<std::string> out;
  for (const std::string& n : dir_names(dir_.path())) {
    // Drops every name beginning with these five characters, so a test's own file named that way
    // is not listed either.
    if (n.compare(0, 5, "tavu-") != 0) out.push_back(n);
  }
  return out;
}

}  // namespace tavu_test
