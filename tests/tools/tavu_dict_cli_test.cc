// tests/tools/tavu_dict_cli_test.cc: the tavu-dict command as users run it:
// build, dump, lookup and info on small word lists written by the test,
// with standard output, standard error and exit status checked.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_util.h"
#include "tests/tools/cli_run.h"

namespace tavu_test {
namespace {

std::string fill(std::string s, const std::string& dir) {
  for (size_t at = s.find("{dir}"); at != std::string::npos;
       at = s.find("{dir}", at + dir.size())) {
    s.replace(at, 5, dir);
  }
  return s;
}

class TavuDictCli : public ::testing::Test {
 protected:
  // Runs tavu-dict in the scratch directory, its caches there too.
  cli_result dict(std::vector<std::string> args) {
    for (std::string& a : args) a = fill(a, dir_.path());
    return cli_run(TAVU_DICT_BIN, args, "", {{"TMPDIR", dir_.path().c_str()}},
                   dir_.path());
  }

  // Builds name.xdb from the list and returns the dump.
  std::string build_and_dump(const std::string& list,
                             const std::string& name = "w") {
    write(name + ".txt", list);
    cli_result r = dict({"build", name + ".txt", name + ".xdb"});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out + r.err);
    r = dict({"dump", name + ".xdb"});
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
  }

  std::string write(const std::string& name, const std::string& bytes) {
    return dir_.write(name, bytes);
  }
  std::string path(const std::string& name) const {
    return dir_.path() + "/" + name;
  }

  // The names in the scratch directory that start with prefix.
  std::vector<std::string> names_starting(const std::string& prefix) const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.path().c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
    }
    closedir(d);
    return names;
  }

  // The entries of a directory, without . and ..
  static std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    return names;
  }

  scratch_dir dir_;
};

// A list with the text format's corners, and its dump: words only, sorted
// by bytes, defaults filled in, the last line of a word winning, floats
// written so that they read back as the same 32-bit values.
const char kList[] =
    "# a comment\n"
    "; another\n"
    "\xe4\xb8\xad\xe5\x9b\xbd\xe4\xba\xba 0.1 1e-7 n\n"
    "\xe4\xb8\xad\xe5\x9b\xbd 2.5 3 ns\n"
    "abcd 2.5 3 nr\n"
    "ab 4 4 v\n"
    "  ;semi 1 2 x\n"
    "solo\n"
    "long 0.333333343 7.25 nrx extra fields\n"
    "\xe4\xb8\xad\xe5\x9b\xbd 2 3.14159274 nt\n"
    "z\t\t16777217\t-0.5\tq\r\n";
const char kDump[] =
    " ;semi 1 2 x\n"
    "ab 4 4 v\n"
    "abcd 2.5 3 nr\n"
    "long 0.333333343 7.25 nr\n"
    "solo 1 1 @\n"
    "z 16777216 -0.5 q\n"
    "\xe4\xb8\xad\xe5\x9b\xbd 2 3.14159274 nt\n"
    "\xe4\xb8\xad\xe5\x9b\xbd\xe4\xba\xba 0.100000001 1.00000001e-07 n\n";

TEST_F(TavuDictCli, DumpOfBuildHoldsTheSameWords) {
  EXPECT_EQ(kDump, build_and_dump(kList));
  // The dump is itself a list that builds the same dictionary.
  EXPECT_EQ(kDump, build_and_dump(kDump, "again"));
}

TEST_F(TavuDictCli, DumpRoundTripsManyWords) {
  std::string list;
  std::string want;
  for (int i = 0; i < 3000; ++i) {
    char line[64];
    // Values a 32-bit float holds exactly, written as the dump writes them.
    std::snprintf(line, sizeof line, "w%05d %.9g %.9g n%c\n", i,
                  static_cast<double>(static_cast<float>(i / 7.0)),
                  static_cast<double>(static_cast<float>(1.0 / (i + 1))),
                  'a' + i % 26);
    list += line;
  }
  // Written in order already: the dump sorts by bytes.
  want = list;
  EXPECT_TRUE(want == build_and_dump(list));
  cli_result r = dict({"info", "w.xdb"});
  EXPECT_NE(std::string::npos, r.out.find("words: 3000\n")) << r.out;
}

TEST_F(TavuDictCli, InfoShowsVersionSizeAndCounts) {
  write("w.txt", "abcd 1 1 n\nab 1 1 n\nxyz 1 1 n\n");
  ASSERT_EQ(0, dict({"build", "w.txt", "w.xdb"}).status);
  struct stat st;
  ASSERT_EQ(0, stat(path("w.xdb").c_str(), &st));
  cli_result r = dict({"info", "w.xdb"});
  // Words abcd ab xyz; prefix entries abc and xy (ab is a word as well).
  EXPECT_EQ("XDB/1.2 (base=999983, prime=31)\nsize: " +
                std::to_string(st.st_size) + " bytes\nwords: 3\nprefixes: 2\n",
            r.out);
  EXPECT_EQ(0, r.status);
  // A built dictionary has the permissions of any new file.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(0666u & ~mask, st.st_mode & 0777u);
}

TEST_F(TavuDictCli, BigListsGetMoreBuckets) {
  std::string list;
  for (int i = 0; i < 2000; ++i) list += "k" + std::to_string(i) + "\n";
  write("w.txt", list);
  ASSERT_EQ(0, dict({"build", "w.txt", "w.xdb"}).status);
  cli_result r = dict({"info", "w.xdb"});
  EXPECT_EQ(0u, r.out.find("XDB/1.2 (base=999983, prime=251)\n")) << r.out;
}

TEST_F(TavuDictCli, CharsetDecidesThePrefixEntries) {
  // 中国人 in GBK: three characters, so one prefix entry of its first four
  // bytes. Read as UTF-8 the same bytes split elsewhere.
  write("g.txt", "\xd6\xd0\xb9\xfa\xc8\xcb 1 1 n\n");
  const std::string prefix = "\xd6\xd0\xb9\xfa";
  const std::string found =
      prefix + "\t{x}.xdb\ttf=0\tidf=0\tflags=0x02(longer)\tattr=\n";
  const std::string missing = prefix + "\t{x}.xdb\tnot found\n";
  auto prefix_line = [&](const char* charset, const char* name) {
    return dict({"lookup", "-c", charset, std::string(name) + ".xdb", prefix})
        .out;
  };
  auto with_name = [](std::string s, const char* name) {
    s.replace(s.find("{x}"), 3, name);
    return s;
  };
  // Each build parses the list with its own widths, whatever the text
  // import's cache holds from the build before.
  ASSERT_EQ(0, dict({"build", "-c", "gbk", "g.txt", "gbk.xdb"}).status);
  ASSERT_EQ(0, dict({"build", "-c", "utf8", "g.txt", "utf8.xdb"}).status);
  ASSERT_EQ(0, dict({"build", "--charset", "gbk", "g.txt", "gbk2.xdb"}).status);
  EXPECT_EQ(with_name(found, "gbk"), prefix_line("gbk", "gbk"));
  EXPECT_EQ(with_name(missing, "utf8"), prefix_line("utf8", "utf8"));
  EXPECT_EQ(with_name(found, "gbk2"), prefix_line("gbk", "gbk2"));
}

TEST_F(TavuDictCli, BuildReplacesTheOutputInOneStep) {
  write("w.txt", "old 1 1 n\n");
  ASSERT_EQ(0, dict({"build", "w.txt", "w.xdb"}).status);
  write("w.txt", "new 1 1 n\n");
  cli_result r = dict({"build", "w.txt", "w.xdb"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("new 1 1 n\n", dict({"dump", "w.xdb"}).out);
  EXPECT_EQ(std::vector<std::string>{"w.xdb"}, names_starting("w.xdb"));
  // The text import's cache was written for the build alone and is gone.
  for (const std::string& d : names_starting("tavu-")) {
    EXPECT_EQ(std::vector<std::string>{}, names_in(path(d))) << d;
  }

  // A failed build leaves the old file as it was, and no temporary file.
  r = dict({"build", "missing.txt", "w.xdb"});
  EXPECT_EQ(2, r.status);
  write("empty.txt", "# nothing but a comment\n");
  r = dict({"build", "empty.txt", "w.xdb"});
  EXPECT_EQ("tavu-dict: word list 'empty.txt' holds no words\n", r.err);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("new 1 1 n\n", dict({"dump", "w.xdb"}).out);
  EXPECT_EQ(std::vector<std::string>{"w.xdb"}, names_starting("w.xdb"));

  // An XDB file given as the source is rebuilt, into the same bytes.
  ASSERT_EQ(0, dict({"build", "w.xdb", "copy.xdb"}).status);
  EXPECT_EQ(read_file(path("w.xdb")), read_file(path("copy.xdb")));
}

TEST_F(TavuDictCli, LookupShowsEveryLayerAndTheStack) {
  write("a.txt", "abcd 1 2 aa\nxy 3 4 xx\n");
  write("b.txt", "abc 5 6 bb\n");
  ASSERT_EQ(0, dict({"build", "a.txt", "a.xdb"}).status);

  cli_result r = dict({"lookup", "a.xdb", "abcd", "abc", "q"});
  EXPECT_EQ(
      "abcd\ta.xdb\ttf=1\tidf=2\tflags=0x01(word)\tattr=aa\n"
      "abc\ta.xdb\ttf=0\tidf=0\tflags=0x02(longer)\tattr=\n"
      "q\ta.xdb\tnot found\n",
      r.out);
  EXPECT_EQ(1, r.status);  // abc and q are no words

  r = dict({"lookup", "a.txt", "xy"});
  EXPECT_EQ("xy\ta.txt\ttf=3\tidf=4\tflags=0x01(word)\tattr=xx\n", r.out);
  EXPECT_EQ(0, r.status);

  // The last dictionary is asked first; the stack merges the flags of the
  // prefix entry of a.xdb with the word of b.txt.
  r = dict({"lookup", "-d", "a.xdb", "-d", "b.txt", "abc", "xy"});
  EXPECT_EQ(
      "abc\tb.txt\ttf=5\tidf=6\tflags=0x01(word)\tattr=bb\n"
      "abc\ta.xdb\ttf=0\tidf=0\tflags=0x02(longer)\tattr=\n"
      "abc\t(stack)\ttf=5\tidf=6\tflags=0x03(word,longer)\tattr=bb\n"
      "xy\tb.txt\tnot found\n"
      "xy\ta.xdb\ttf=3\tidf=4\tflags=0x01(word)\tattr=xx\n"
      "xy\t(stack)\ttf=3\tidf=4\tflags=0x01(word)\tattr=xx\n",
      r.out);
  EXPECT_EQ(0, r.status);
}

struct ErrorCase {
  std::vector<std::string> args;
  const char* want_err;
};

const ErrorCase kErrors[] = {
    {{"build", "missing.txt", "out.xdb"},
     "tavu-dict: cannot open word list 'missing.txt': No such file or "
     "directory\n"},
    {{"build", "w.txt", "nodir/out.xdb"},
     "tavu-dict: cannot create 'nodir/out.xdb': No such file or directory\n"},
    {{"build", "-c", "latin1", "w.txt", "out.xdb"},
     "tavu-dict: unknown charset 'latin1' (use utf8, gbk or big5)\n"},
    {{"build", "w.txt"},
     "tavu-dict: build wants IN.txt and OUT.xdb (see tavu-dict --help)\n"},
    {{"build", "-x", "w.txt", "out.xdb"},
     "tavu-dict: unknown option '-x' for build\n"},
    {{"dump", "missing.xdb"},
     "tavu-dict: cannot open dictionary 'missing.xdb': No such file or "
     "directory\n"},
    {{"dump", "w.txt"}, "tavu-dict: 'w.txt' is not a valid XDB dictionary\n"},
    {{"dump", "adir"},
     "tavu-dict: cannot open dictionary 'adir': Is a directory\n"},
    {{"info", "cut.xdb"},
     "tavu-dict: 'cut.xdb' is not a valid XDB dictionary\n"},
    {{"info"}, "tavu-dict: info wants one IN.xdb (see tavu-dict --help)\n"},
    {{"lookup", "missing.xdb", "w"},
     "tavu-dict: cannot open dictionary 'missing.xdb': No such file or "
     "directory\n"},
    {{"lookup", "bad.dict", "w"},
     "tavu-dict: cannot load dictionary 'bad.dict': not a valid XDB "
     "dictionary\n"},
    {{"lookup", "w.xdb"},
     "tavu-dict: lookup wants DICT and at least one WORD (see tavu-dict "
     "--help)\n"},
    {{"frobnicate"},
     "tavu-dict: unknown command 'frobnicate' (see tavu-dict --help)\n"},
};

TEST_F(TavuDictCli, ErrorsNameTheFileAndTheReason) {
  write("w.txt", "ab 1 1 n\n");
  write("bad.dict", "ab 1 1 n\n");
  ASSERT_EQ(0, dict({"build", "w.txt", "w.xdb"}).status);
  // An XDB file cut short fails the size check.
  std::string whole = read_file(path("w.xdb"));
  write("cut.xdb", whole.substr(0, whole.size() - 1));
  ASSERT_EQ(0, mkdir(path("adir").c_str(), 0700));
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    cli_result r = dict(c.args);
    EXPECT_EQ(0u, r.err.find(c.want_err)) << r.err;
    EXPECT_EQ(
        1u, static_cast<size_t>(std::count(r.err.begin(), r.err.end(), '\n')));
    EXPECT_EQ("", r.out);
    EXPECT_EQ(2, r.status);
  }
}

TEST_F(TavuDictCli, HelpAndVersion) {
  cli_result r = dict({"--version"});
  EXPECT_EQ("tavu-dict 1.0.0\n", r.out);
  EXPECT_EQ(0, r.status);
  r = dict({"--help"});
  EXPECT_EQ(0, r.status);
  for (const char* cmd : {"build [-c CHARSET] IN.txt OUT.xdb", "dump IN.xdb",
                          "lookup [-c CHARSET]", "info IN.xdb"}) {
    EXPECT_NE(std::string::npos, r.out.find(cmd)) << cmd;
  }
  r = dict({});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(0u, r.err.find("Usage: tavu-dict"));
}

}  // namespace
}  // namespace tavu_test
