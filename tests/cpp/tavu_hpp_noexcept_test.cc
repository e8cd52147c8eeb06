// SPDX-License-Identifier: MIT
// tests/cpp/tavu_hpp_noexcept_test.cc: tavu.hpp in a program built without
// exceptions (-fno-exceptions -fno-rtti, as the library itself is): the
// nothrow constructor and fork and the try_ functions report every failure
// by their result. A plain program: exit status 0 when every check holds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "tavu.hpp"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tavu-hpp-noexcept-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 2;
  const std::string dir = tmpl;
  setenv("TMPDIR", dir.c_str(), 1);
  const std::string words = dir + "/words.txt";
  std::FILE* f = std::fopen(words.c_str(), "wb");
  std::fputs("中国 0.01 2 ns\n人民 0.01 2 n\n", f);
  std::fclose(f);

  tavu::segmenter bad(std::nothrow, "gb18030");
  check(!bad && bad.get() == nullptr, "an unknown charset makes no segmenter");
  tavu::segmenter seg(std::nothrow, "utf8");
  check(static_cast<bool>(seg), "a segmenter is made");
  check(!seg.try_set_charset("latin1"), "try_set_charset refuses a name");
  check(!seg.try_add_dict(dir + "/missing.xdb"), "a missing dictionary");
  check(seg.try_add_dict(words, tavu::dict_text), "a word list loads");
  check(!seg.try_set_rules(dir + "/missing.ini"), "missing rules");
  tavu::segmenter fork = seg.fork(std::nothrow);
  check(static_cast<bool>(fork), "a fork is made");
  std::string got;
  for (const tavu::token& t : fork.cut("中国人民")) {
    got += std::string(t.word) + "/" + t.attr + " ";
  }
  check(got == "中国/ns 人民/n ", "the fork cuts with the shared words");
  check(fork.tops("中国人民中国").size() == 2, "statistics");

  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) return 2;
  return failures == 0 ? 0 : 1;
}
