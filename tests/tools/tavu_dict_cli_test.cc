// SPDX-License-Identifier: MIT
// tests/tools/tavu_dict_cli_test.cc: the tavu-dict command as users run it:
// build, dump, lookup and info on small word lists written by the test,
// with standard output, standard error and exit status checked.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_util.h"
#include "tests/tools/cli_fixture.h"

namespace tavu_test {
namespace {

class TavuDictCli : public CliTest {
 protected:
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

TEST_F(TavuDictCli, BuildSkipsLinesWithNumbersThatAreNotFinite) {
  // 1e39 is finite as a double but not as the stored float; 1e-50 is 0.
  EXPECT_EQ("ij 2 3 v\nmn 2 0 @\n",
            build_and_dump("ab nan 1\ncd 1 inf n\nef 1e400\ngh 1e39 2\n"
                           "ij 2 3 v\nkl -INF\nij NaN\nmn 2 1e-50\n"));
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
  // These six bytes are three GBK characters, so a prefix entry of the
  // first four; read as UTF-8 (中国) they are two characters that split
  // elsewhere. Both charsets take the bytes as valid.
  write("g.txt", "\xe4\xb8\xad\xe5\x9b\xbd 1 1 n\n");
  const std::string prefix = "\xe4\xb8\xad\xe5";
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
    EXPECT_EQ(std::vector<std::string>{}, tavu_test::dir_names(path(d))) << d;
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
     "tavu-dict: unknown option '-x' for build (see tavu-dict build "
     "--help)\n"},
    {{"dump", "missing.xdb"},
     "tavu-dict: cannot load dictionary: missing.xdb: no such file\n"},
    // A word list where an XDB file belongs gets a hint.
    {{"dump", "w.txt"},
     "tavu-dict: cannot load dictionary: w.txt: not an XDB dictionary (no XDB "
     "header); it is a text word list: make an XDB of it with tavu-dict build "
     "w.txt OUT.xdb\n"},
    {{"info", "w.txt"},
     "tavu-dict: cannot load dictionary: w.txt: not an XDB dictionary (no XDB "
     "header); it is a text word list: make an XDB of it with tavu-dict build "
     "w.txt OUT.xdb\n"},
    {{"info", "empty.xdb"},
     "tavu-dict: cannot load dictionary: empty.xdb: not an XDB dictionary (the "
     "file is empty)\n"},
    {{"info", "jieba.dic"},
     "tavu-dict: cannot load dictionary: jieba.dic: not an XDB dictionary (no "
     "XDB header); it is a word list in jieba's format: convert it with: "
     "tavu-dict import --from jieba -o OUT.txt jieba.dic\n"},
    // A word list in jieba's shape would be misread: build refuses it.
    {{"build", "jieba.dic", "out.xdb"},
     "tavu-dict: dictionary 'jieba.dic' is in jieba's format, not 'word tf "
     "idf attr' (line 1: 'n' is not a number); convert it with: tavu-dict "
     "import --from jieba -o OUT.txt jieba.dic\n"},
    {{"check", "w.xdb"},
     "tavu-dict: 'w.xdb' is no text file (an XDB dictionary is checked with "
     "tavu-dict info)\n"},
    {{"check"},
     "tavu-dict: check wants a rule file or text dictionary (see tavu-dict "
     "--help)\n"},
    {{"check", "-c", "latin1", "w.txt"},
     "tavu-dict: unknown charset 'latin1' (use utf8, gbk or big5)\n"},
    {{"check", "missing.ini"},
     "tavu-dict: cannot open file 'missing.ini': No such file or "
     "directory\n"},
    {{"import", "w.txt"},
     "tavu-dict: import wants --from jieba (the one format it reads)\n"},
    {{"import", "--from", "csv", "w.txt"},
     "tavu-dict: import wants --from jieba (the one format it reads)\n"},
    {{"import", "--from", "jieba"},
     "tavu-dict: import wants one IN (see tavu-dict --help)\n"},
    {{"import", "--from", "jieba", "missing.txt"},
     "tavu-dict: cannot open dictionary 'missing.txt': No such file or "
     "directory\n"},
    {{"import", "--from", "jieba", "-o", "nodir/out.txt", "w.txt"},
     "tavu-dict: cannot write 'nodir/out.txt.tmp'\n"},
    {{"dump", "adir"},
     "tavu-dict: cannot load dictionary: adir: not a regular file (a "
     "directory)\n"},
    {{"info", "cut.xdb"},
     "tavu-dict: cannot load dictionary: cut.xdb: damaged XDB dictionary (its "
     "header gives 311 bytes, the file has 310)\n"},
    {{"info"}, "tavu-dict: info wants one IN.xdb (see tavu-dict --help)\n"},
    {{"lookup", "missing.xdb", "w"},
     "tavu-dict: cannot load dictionary: missing.xdb: no such file\n"},
    {{"lookup", "bad.dict", "w"},
     "tavu-dict: cannot load dictionary: bad.dict: not an XDB dictionary (no "
     "XDB header); it looks like a text word list, which is read as one only "
     "with a name ending in .txt\n"},
    {{"lookup", "w.xdb"},
     "tavu-dict: lookup wants DICT and at least one WORD (see tavu-dict "
     "--help)\n"},
    // Words of another charset, junk and an empty list make no dictionary.
    {{"build", "-c", "gbk", "zh.txt", "out.xdb"},
     "tavu-dict: cannot build out.xdb: zh.txt: not a dictionary of GBK or "
     "Big5 words (1 of the 1 sampled words that are not ASCII are not valid "
     "GBK or Big5; set the charset before loading, or use the dictionary of "
     "this charset)\n"},
    {{"frobnicate"},
     "tavu-dict: unknown command 'frobnicate' (see tavu-dict --help)\n"},
};

TEST_F(TavuDictCli, ErrorsNameTheFileAndTheReason) {
  write("w.txt", "ab 1 1 n\n");
  write("bad.dict", "ab 1 1 n\n");
  write("jieba.dic", "ab 3 n\n");
  write("empty.xdb", "");
  write("zh.txt", "\xe4\xb8\xad 1 1 n\n");  // 中, UTF-8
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

// Every output is written beside its name and renamed over it, which would
// put a regular file in the place of a FIFO or a device (run as root, in
// the place of /dev/null): such an output is refused before any work, and
// stays what it was.
TEST_F(TavuDictCli, OutputsThatAreNotRegularFilesAreRefused) {
  write("w.txt", "ab 1 1 n\n");
  write("jieba.dic", "ab 3 n\n");
  ASSERT_EQ(0, dict({"build", "w.txt", "w.xdb"}).status);
  ASSERT_EQ(0, mkfifo(path("out.fifo").c_str(), 0600));
  const std::vector<std::vector<std::string>> commands = {
      {"build", "w.txt", "out.fifo"},
      {"image", "-o", "out.fifo", "w.xdb"},
      {"import", "--from", "jieba", "-o", "out.fifo", "jieba.dic"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    cli_result r = dict(args);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("tavu-dict: cannot write 'out.fifo': not a regular file; give "
              "the name of a file to write\n",
              r.err);
    struct stat st;
    ASSERT_EQ(0, stat(path("out.fifo").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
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

// --- options ----------------------------------------------------------------

// Every command reads its options by its table: --help and -h show its usage
// and its options, an unknown option names the command and where the list
// is.
TEST_F(TavuDictCli, EveryCommandHasItsHelpAndNamesAnUnknownOption) {
  for (const char* cmd : {"build", "dump", "lookup", "info", "image", "train",
                          "adapt", "discover", "check", "import"}) {
    SCOPED_TRACE(cmd);
    for (const char* help : {"--help", "-h"}) {
      cli_result r = dict({cmd, help});
      EXPECT_EQ(0, r.status);
      EXPECT_EQ("", r.err);
      EXPECT_EQ(0u, r.out.find(std::string("Usage: tavu-dict ") + cmd + " "))
          << r.out;
      EXPECT_NE(std::string::npos, r.out.find("\nOptions:\n")) << r.out;
      const std::string last =
          "  -h, --help           show this help and exit\n";
      EXPECT_EQ(last, r.out.substr(r.out.size() -
                                   std::min(r.out.size(), last.size())));
    }
    cli_result r = dict({cmd, "x", "--frob=1"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(std::string("tavu-dict: unknown option '--frob' for ") + cmd +
                  " (see tavu-dict " + cmd + " --help)\n",
              r.err);
    EXPECT_EQ("", r.out);
  }
}

struct OptionCase {
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string want_out;  // the start of standard output
  std::string want_err;  // the whole of standard error
};

TEST_F(TavuDictCli, OptionsAreReadAlikeByEveryCommand) {
  write("w.txt", "ab 1 1 n\n");
  write("jieba.dic", "ab 3 n\n");
  write("c.txt", "\xe4\xb8\xad\xe5\x9b\xbd\n");  // 中国
  ASSERT_EQ(0, dict({"build", "w.txt", "w.xdb"}).status);
  const OptionCase kCases[] = {
      // A value after '=' or glued to a short name; short options grouped.
      {{"build", "--charset=utf8", "w.txt", "w2.xdb"}, "", 0, "", ""},
      {{"lookup", "-cutf8", "-dw.xdb", "ab"}, "", 0, "ab\tw.xdb\ttf=1\t", ""},
      {{"train", "-qc", "utf8", "c.txt"},
       "",
       0,
       "\xe4\xb8\xad\xe5\x9b\xbd ",
       ""},
      {{"import", "--from=jieba", "--output=o.txt", "jieba.dic"},
       "",
       0,
       "",
       "tavu-dict: 1 words written to o.txt\n"},
      // "-" is standard input; after "--" an operand may begin with '-'.
      {{"train", "-q", "-"},
       "\xe4\xb8\xad\xe5\x9b\xbd\n",
       0,
       "\xe4\xb8\xad\xe5\x9b\xbd ",
       ""},
      {{"lookup", "w.xdb", "--", "-x"}, "", 1, "-x\tw.xdb\tnot found\n", ""},
      {{"dump", "--", "--help"},
       "",
       2,
       "",
       "tavu-dict: cannot load dictionary: --help: no such file\n"},
      // A repeated option: the last one given counts.
      {{"check", "--rules", "--dict", "w.txt"}, "", 0, "", ""},
      {{"check", "--dict", "--rules", "w.txt"},
       "",
       1,
       "w.txt:1: outside any section",
       ""},
      // --help wins over any other option, even one that is wrong.
      {{"discover", "--min-count", "x", "--help"},
       "",
       0,
       "Usage: tavu-dict discover ",
       ""},
      // Values missing, given where none is taken, or not what is taken.
      {{"train", "c.txt", "--min-count"},
       "",
       2,
       "",
       "tavu-dict: option '--min-count' needs a value\n"},
      {{"train", "--quiet=1", "c.txt"},
       "",
       2,
       "",
       "tavu-dict: option '--quiet' takes no value\n"},
      {{"train", "--min-count=0", "c.txt"},
       "",
       2,
       "",
       "tavu-dict: option '--min-count' wants a whole number of at least 1, "
       "not '0'\n"},
      {{"discover", "-qz", "c.txt"},
       "",
       2,
       "",
       "tavu-dict: unknown option '-z' for discover (see tavu-dict discover "
       "--help)\n"},
  };
  for (const OptionCase& c : kCases) {
    SCOPED_TRACE(joined(c.args));
    cli_result r = dict(c.args, c.input);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(0u, r.out.find(c.want_out)) << r.out;
    EXPECT_EQ(c.want_err, r.err);
  }
  EXPECT_EQ("ab 0.0127211 11.9548 n\n", read_file(path("o.txt")));
}

// --- check ------------------------------------------------------------------

struct CheckCase {
  const char* name;      // file written in the scratch directory
  std::string content;
  std::vector<std::string> args;  // after "check"; {f} is the file
  std::string want;      // standard output; {f} is the file
  int status;
};

TEST_F(TavuDictCli, CheckListsTheLinesThatArePassedOver) {
  const std::string zh = "\xe4\xb8\xad";            // 中
  const std::string xhs = "\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6";  // 小红书
  const CheckCase cases[] = {
      // Rule files: every kind of line the loader passes over.
      {"r.ini",
       "; comment\n:attr = nr\n[special\nC++\n[ok]\n\n:tpye = prefix\n"
       ":tf = many\n:type = middle\n:include = nosuch\n:znum\nword\n"
       "[attrs]\nn+v=3\nnonsense\nn+v=abc\nn+v=0\n[]\nx\n",
       {"{f}"},
       "{f}:2: outside any section (no usable [header] before it): :attr = "
       "nr\n"
       "{f}:3: header without ']' (the lines after it are outside any "
       "section): [special\n"
       "{f}:4: outside any section (no usable [header] before it): C++\n"
       "{f}:7: unknown setting (known: line, tf, idf, attr, znum, type, "
       "include, exclude, web, new_words, numbers): :tpye = prefix\n"
       "{f}:8: setting without a usable value (tf, idf, znum: a number; "
       "type: prefix or suffix; attr: a code; web, new_words, numbers: on or off): :tf = many\n"
       "{f}:9: setting without a usable value (tf, idf, znum: a number; "
       "type: prefix or suffix; attr: a code; web, new_words, numbers: on or off): :type = middle\n"
       "{f}:10: names a section the file does not have: :include = "
       "nosuch\n"
       "{f}:11: setting without '=': :znum\n"
       "{f}:15: not an attribute pair line A+B=N: nonsense\n"
       "{f}:16: factor not a whole number from 1 to 32767 (read as 1, or as "
       "its low 16 bits): n+v=abc\n"
       "{f}:17: factor not a whole number from 1 to 32767 (read as 1, or as "
       "its low 16 bits): n+v=0\n"
       "{f}:18: section name empty or longer than 15 bytes (its lines are "
       "passed over): []\n"
       "{f}:19: outside any section (no usable [header] before it): x\n",
       1},
      {"clean.ini", "[special]\r\nC++\r\n[attrs]\r\nn+v=2\r\n", {"{f}"}, "", 0},
      // A file that is no rule file at all: the tools refuse it.
      {"none.ini",
       "word 1 1 n\n",
       {"{f}"},
       "{f}:1: outside any section (no usable [header] before it): word 1 1 "
       "n\n{f}: holds no rule: tavu refuses it\n",
       1},
      // A long line is read in pieces.
      {"long.ini",
       "[s]\n" + std::string(600, 'a') + "\n",
       {"{f}"},
       "{f}:2: longer than 510 bytes: this part is read as a line of its "
       "own: " + std::string(90, 'a') + "\n",
       1},
      // Any name: a text file with a header is a rule file, --dict says
      // otherwise.
      {"rules.conf", "[special]\n:bogus = 1\nC++\n", {"{f}"},
       "{f}:2: unknown setting (known: line, tf, idf, attr, znum, type, "
       "include, exclude, web, new_words, numbers): :bogus = 1\n",
       1},
      // Text dictionaries: what reads otherwise than written.
      {"d.txt",
       "\xef\xbb\xbf" + zh + " 1 1 n\n" + xhs + " 10 nz\n" + zh +
           " 2x 1\n" + zh + " 1 1 abc extra\n# comment\n\nfine 1 2 n\n",
       {"{f}"},
       "{f}:1: starts with a byte-order mark, which becomes part of the "
       "first word: \xef\xbb\xbf" + zh + " 1 1 n\n"
       "{f}:2: jieba's 'word freq tag' format: the idf 'nz' is read as 0 "
       "and the attribute as @ (convert the file with tavu-dict import "
       "--from jieba): " + xhs + " 10 nz\n"
       "{f}:3: tf '2x' is not a number: read as 2: " + zh + " 2x 1\n"
       "{f}:4: attribute 'abc' is cut to its first two bytes 'ab': " + zh +
           " 1 1 abc extra\n"
       "{f}:4: fields after the fourth are ignored: " + zh +
           " 1 1 abc extra\n"
       "{f}:4: the word is given again (first on line 3): this line's "
       "values win: " + zh + " 1 1 abc extra\n",
       1},
      // Numbers that are not finite as a float skip their line, which then
      // sets no value either.
      {"nf.txt", "ab nan 1\ncd 1 inf n\nef 1e400\ngh 2 1e39\nab 1\nab -INF\n",
       {"{f}"},
       "{f}:1: tf 'nan' is not a finite number: the line is skipped: ab nan "
       "1\n"
       "{f}:2: idf 'inf' is not a finite number: the line is skipped: cd 1 "
       "inf n\n"
       "{f}:3: tf '1e400' is not a finite number: the line is skipped: ef "
       "1e400\n"
       "{f}:4: idf '1e39' is not a finite number: the line is skipped: gh 2 "
       "1e39\n"
       "{f}:6: tf '-INF' is not a finite number: the line is skipped: ab "
       "-INF\n",
       1},
      // The words' charset: GBK words in a list checked as UTF-8.
      {"gbk.txt", "\xd6\xd0 1 1 n\n", {"{f}"},
       "{f}:1: the word is not valid UTF-8 (give -c with the charset of the "
       "texts): \xd6\xd0 1 1 n\n",
       1},
      {"gbk2.txt", "\xd6\xd0 1 1 n\n", {"-c", "gbk", "{f}"}, "", 0},
      {"w.dic", "[x] 1 1 n\n", {"--dict", "{f}"}, "", 0},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = write(c.name, c.content);
    std::vector<std::string> args = {"check"};
    for (std::string a : c.args) args.push_back(a == "{f}" ? f : a);
    cli_result r = dict(args);
    std::string want = c.want;
    for (size_t at = want.find("{f}"); at != std::string::npos;
         at = want.find("{f}", at + f.size())) {
      want.replace(at, 3, f);
    }
    EXPECT_EQ(want.substr(0, 2000), r.out.substr(0, 2000));
    EXPECT_EQ("", r.err);
    EXPECT_EQ(c.status, r.status);
  }
}

// check and a load agree line by line: what check says is skipped, a
// lookup through the loader does not find; what it says is read otherwise
// than written, the lookup shows read that way.
struct AgreeCase {
  const char* name;  // the list's file name
  std::string list;
  const char* word;   // looked up after the check
  std::string check;  // check's output; {f} is the file
  std::string found;  // lookup's output for the word
};

TEST_F(TavuDictCli, CheckReportsWhatALoadReads) {
  const std::string x1022(1022, 'x');
  const AgreeCase cases[] = {
      // jieba's shape, but a tf that is not finite: the line is skipped.
      {"a1.txt", "ab 1e400 nz\nab 1\n", "ab",
       "{f}:1: tf '1e400' is not a finite number: the line is skipped: ab "
       "1e400 nz\n",
       "ab\t{f}\ttf=1\tidf=1\tflags=0x01(word)\tattr=@\n"},
      {"a2.txt", "ab 10 infx\n", "ab",
       "{f}:1: idf 'infx' is not a finite number: the line is skipped: ab 10 "
       "infx\n",
       "ab\t{f}\tnot found\n"},
      {"a3.txt", "ab 10 nz\n", "ab",
       "{f}:1: jieba's 'word freq tag' format: the idf 'nz' is read as 0 and "
       "the attribute as @ (convert the file with tavu-dict import --from "
       "jieba): ab 10 nz\n",
       "ab\t{f}\ttf=10\tidf=0\tflags=0x01(word)\tattr=@\n"},
      // A line of exactly one piece is read whole.
      {"a4.txt", x1022 + "\nab 2\n", "ab", "",
       "ab\t{f}\ttf=2\tidf=1\tflags=0x01(word)\tattr=@\n"},
      // What follows a zero byte is not read; the lines are counted on.
      {"a5.txt", std::string("ab 1 1\0 zz\n", 11) + "cd 1 1 nrx\n", "cd",
       "{f}:1: holds a zero byte: the bytes after it are not read: ab 1 "
       "1\\x00 zz\n"
       "{f}:2: attribute 'nrx' is cut to its first two bytes 'nr': cd 1 1 "
       "nrx\n",
       "cd\t{f}\ttf=1\tidf=1\tflags=0x01(word)\tattr=nr\n"},
      {"a6.txt", std::string("\0ab 1 1\nab 3\n", 12), "ab",
       "{f}:1: holds a zero byte: the bytes after it are not read: "
       "\\x00ab 1 1\n",
       "ab\t{f}\ttf=3\tidf=1\tflags=0x01(word)\tattr=@\n"},
      // A skipped line is only skipped: nothing of it is read.
      {"a7.txt", "cd 1 inf abc extra\n", "cd",
       "{f}:1: idf 'inf' is not a finite number: the line is skipped: cd 1 "
       "inf abc extra\n",
       "cd\t{f}\tnot found\n"},
      {"a8.txt", "ab 2x 1 abc extra\n", "ab",
       "{f}:1: tf '2x' is not a number: read as 2: ab 2x 1 abc extra\n"
       "{f}:1: attribute 'abc' is cut to its first two bytes 'ab': ab 2x 1 "
       "abc extra\n"
       "{f}:1: fields after the fourth are ignored: ab 2x 1 abc extra\n",
       "ab\t{f}\ttf=2\tidf=1\tflags=0x01(word)\tattr=ab\n"},
  };
  for (const AgreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.name, c.list);
    auto with_name = [&c](std::string s) {
      for (size_t at = s.find("{f}"); at != std::string::npos;
           at = s.find("{f}", at + 1)) {
        s.replace(at, 3, c.name);
      }
      return s;
    };
    cli_result r = dict({"check", c.name});
    EXPECT_EQ(with_name(c.check), r.out);
    EXPECT_EQ(c.check.empty() ? 0 : 1, r.status);
    r = dict({"lookup", c.name, c.word});
    EXPECT_EQ(with_name(c.found), r.out);
  }
}

TEST_F(TavuDictCli, BuildWarnsOfAByteOrderMark) {
  write("bom.txt", "\xef\xbb\xbf" "ab 1 1 n\n");
  cli_result r = dict({"build", "bom.txt", "bom.xdb"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "tavu-dict: warning: dictionary 'bom.txt' starts with a UTF-8 "
      "byte-order mark, which becomes part of its first word; save it "
      "without one\n",
      r.err);
  // The library reads the mark as part of the word, as the warning says.
  r = dict({"lookup", "bom.xdb", "ab"});
  EXPECT_EQ(1, r.status);
}

TEST_F(TavuDictCli, CheckFindsNothingInTheDefaultData) {
  for (const char* cs : {"utf8", "gbk", "big5"}) {
    SCOPED_TRACE(cs);
    const std::string data = TAVU_BUILD_DATA;
    cli_result r = dict({"check", "-c", cs, data + "/rules-" + cs + ".ini"});
    EXPECT_EQ("", r.out);
    EXPECT_EQ(0, r.status) << r.err;
  }
}

// --- import -----------------------------------------------------------------

TEST_F(TavuDictCli, ImportConvertsJiebaLines) {
  // 小红书 10 nz; 分析 (no freq, no tag); a tag alone; a blank in the word;
  // a comment mark; an empty line; CR LF; a byte-order mark first.
  const std::string xhs = "\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6";
  const std::string fx = "\xe5\x88\x86\xe6\x9e\x90";
  write("user.dict", "\xef\xbb\xbf" + xhs + " 10 nz\n" + fx + "\n" + fx +
                         "2 nrt\r\nNew York 3 ns\n#tag 3 n\n\n" + fx +
                         "3 0 v\n" + fx + "4 2.5e2");
  cli_result r = dict({"import", "--from", "jieba", "user.dict"});
  EXPECT_EQ(xhs + " 0.0353973 11.9548 nz\n" + fx + " 88.914 11.9548\n" + fx +
                "2 88.914 11.9548 nr\n" + fx + "3 0.005 11.9548 v\n" + fx +
                "4 0.546033 11.9548\n",
            r.out);
  EXPECT_EQ(
      "tavu-dict: user.dict:4: left out: the word holds a blank, which a text "
      "dictionary cannot hold: New York 3 ns\n"
      "tavu-dict: user.dict:5: left out: the word starts with ';' or '#', "
      "which make a comment: #tag 3 n\n",
      r.err);
  EXPECT_EQ(0, r.status);

  // To a file, which then loads as the tool's own format.
  r = dict({"import", "--from=jieba", "-o", "user.txt", "user.dict"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("tavu-dict: 5 words written to user.txt, 2 lines left "
                       "out\n"))
      << r.err;
  r = dict({"check", "user.txt"});
  EXPECT_EQ("", r.out);
  EXPECT_EQ(0, r.status);
  r = dict({"lookup", "user.txt", xhs});
  EXPECT_NE(std::string::npos, r.out.find("idf=11.9547"));
  EXPECT_NE(std::string::npos, r.out.find("attr=nz"));
}

}  // namespace
}  // namespace tavu_test

namespace tavu_test {
namespace {

// A shell command run in the scratch directory ({bin} is tavu-dict).
cli_result shell(const std::string& dir, const std::string& script) {
  return cli_run("/bin/sh", {"-c", fill(script, dir)}, "",
                 {{"TMPDIR", dir.c_str()}, {"BIN", TAVU_DICT_BIN}}, dir);
}

TEST_F(TavuDictCli, AFileSizeLimitIsAnErrorThatLeavesNoTemporary) {
  // Without the limit's signal ignored, the first write past it kills the
  // tool (SIGXFSZ, exit 153) and leaves its temporary.
  std::string list;
  for (int i = 0; i < 20000; ++i) list += "w" + std::to_string(i) + " 1 1 n\n";
  write("big.txt", list);
  ASSERT_EQ(0, dict({"build", "big.txt", "ok.xdb"}).status);
  struct Case {
    const char* command;
    const char* message;
  };
  const Case cases[] = {
      {"\"$BIN\" build big.txt out.xdb",
       "tavu-dict: cannot write 'out.xdb': file too large"},
      {"\"$BIN\" image -o out.xdb.img ok.xdb",
       "tavu-dict: cannot write 'out.xdb.img': file too large"},
      {"\"$BIN\" dump ok.xdb > out.txt", "tavu-dict: cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const cli_result r = shell(dir_.path(), std::string("ulimit -f 16; ") +
                                                c.command);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ(std::vector<std::string>{}, names_starting("out.xdb"));
  }
}

TEST_F(TavuDictCli, AnEndingSignalRemovesTheTemporaryBeingWritten) {
  // import writes OUT.tmp while it reads; its input is a pipe held open,
  // so the signal comes while the temporary is there (SIGTERM: a job the
  // shell starts in the background ignores SIGINT). Closing the pipe after
  // it ends the import should the signal not.
  const cli_result r = shell(dir_.path(),
      "mkfifo in && exec 3<>in && "
      "{ \"$BIN\" import --from jieba -o out.txt - <in 3>&- & } && pid=$! && "
      "echo '词 3 n' >&3 && n=0 && "
      "while [ ! -e out.txt.tmp ] && [ $n -lt 500 ]; do "
      "n=$((n+1)); sleep 0.01; done && "
      "[ -e out.txt.tmp ] && kill -TERM $pid; sleep 0.2; exec 3>&-; "
      "wait $pid; echo \"status $?\"");
  EXPECT_EQ("status 143\n", r.out) << r.err;
  EXPECT_EQ(std::vector<std::string>{}, names_starting("out.txt"));
}

}  // namespace
}  // namespace tavu_test

namespace tavu_test {
namespace {

TEST_F(TavuDictCli, BuildWarnsOfLinesLongerThanTheLibraryReads) {
  // The library reads a line in pieces of 1022 bytes: the rest of a longer
  // line becomes an entry of its own. The build says so, naming the line.
  std::string long_word;
  for (int i = 0; i < 500; ++i) long_word += "\xe4\xb8\xad";  // 1500 bytes
  write("long.txt", "ab 1 1 n\n" + long_word + " 1 1 n\ncd 1 1 n\n");
  const cli_result r = dict({"build", "long.txt", "long.xdb"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("tavu-dict: warning: long.txt:2: line of 1506 bytes, longer than "
            "1022: its rest is read as a line of its own (see tavu-dict "
            "check)\n",
            r.err);
  // Lines that fit: not a word on standard error (build_and_dump checks).
  EXPECT_EQ("ab 1 1 n\n", build_and_dump("ab 1 1 n\n", "short"));
}

}  // namespace
}  // namespace tavu_test

namespace tavu_test {
namespace {

TEST_F(TavuDictCli, ImportLeavesOutLinesNoDictionaryCanHoldAndShowsThemShort) {
  // A line of 5000 bytes (held no more than 1 KB of), a line that is not
  // UTF-8, and a good line: the messages show at most 120 bytes of a line.
  std::string long_line(5000, 'x');
  long_line += " 3 n";
  write("in.txt", long_line + "\n\xd6\xd0\xb9\xfa 3 n\n\xe4\xb8\xad 5 n\n");
  const cli_result r =
      dict({"import", "--from", "jieba", "-o", "out.txt", "in.txt"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "tavu-dict: in.txt:1: left out: a line of 5004 bytes, longer than any "
      "word, frequency and tag (1024 bytes at most): " +
          std::string(120, 'x') +
          "... (1024 bytes)\n"
          "tavu-dict: in.txt:2: left out: not UTF-8 text (jieba's "
          "dictionaries are UTF-8): \xd6\xd0\xb9\xfa 3 n\n"
          "tavu-dict: 1 words written to out.txt, 2 lines left out\n",
      r.err);
  // The good line converted (frequency to tf and idf).
  EXPECT_EQ("\xe4\xb8\xad 0.0196379 11.9548 n\n",
            tavu_test::read_file(path("out.txt")));
}

}  // namespace
}  // namespace tavu_test

namespace tavu_test {
namespace {

TEST_F(TavuDictCli, AnOutputThatIsNoRegularFileIsNeverReplaced) {
  // -o /dev/null once put a regular file in the device's place: outputs are
  // made under a temporary name and renamed. A FIFO stands for the device
  // here: every output refuses it, and it stays a FIFO.
  write("w.txt", "\xe4\xb8\xad\xe5\x9b\xbd 2 3 n\n");
  write("c.txt", "\xe4\xb8\xad\xe5\x9b\xbd \xe4\xba\xba\xe6\xb0\x91\n");
  ASSERT_EQ(0, dict({"build", "w.txt", "w.xdb"}).status);
  struct Case {
    const char* command;  // run with the FIFO "out" held open
    int status;
  };
  const Case cases[] = {
      {"\"$BIN\" train -q -o out c.txt", 2},
      {"\"$BIN\" import --from jieba -o out w.txt", 2},
      {"\"$BIN\" build w.txt out", 2},
      {"\"$BIN\" image -o out w.xdb", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const cli_result r = shell(
        dir_.path(),
        // The shell holds the FIFO open for reading and writing (an open
        // that never waits) while the command runs, so a command that
        // opened it would not wait either, and the little it could write
        // fits the FIFO's buffer. (A reader process of its own raced the
        // command: a command that refuses at once could be done before the
        // reader had opened the FIFO, whose open then waited for ever.)
        std::string("rm -f out && mkfifo out && exec 3<>out && ") +
            c.command +
            "; st=$?; exec 3>&-; [ -p out ] && echo \"fifo $st\"");
    EXPECT_EQ("fifo " + std::to_string(c.status) + "\n", r.out) << r.err;
  }
}

}  // namespace
}  // namespace tavu_test
