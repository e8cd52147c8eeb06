// SPDX-License-Identifier: MIT
// tests/tools/tavu_cli_test.cc: the tavu command as users run it. Every case
// spawns the built binary with arguments and standard input and checks its
// standard output, standard error and exit status. Dictionaries and rules
// are tiny fixtures written by the test; XDB fixtures are made with the
// built tavu-dict.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tavu.h"
#include "tavu_ext.h"
#include "tests/test_util.h"
#include "tests/tools/cli_fixture.h"

namespace tavu_test {
namespace {

class TavuCli : public CliTest {
 protected:
  // Runs tavu --no-dict --no-rules with extra arguments on input; wants
  // exactly want on standard output, nothing on standard error, status 0.
  void expect_output(const std::vector<std::string>& extra,
                     const char* input, const char* want) {
    SCOPED_TRACE(joined(extra) + " on " + input);
    std::vector<std::string> args = {"--no-dict", "--no-rules"};
    args.insert(args.end(), extra.begin(), extra.end());
    cli_result r = tavu(args, input);
    EXPECT_EQ(want, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0, r.status);
  }
};

// --- errors -------------------------------------------------------------

struct ErrorCase {
  std::vector<std::string> args;
  const char* want_err;  // the whole of standard error; {dir} is the scratch
};

const ErrorCase kOpenErrors[] = {
    {{"-d", "{dir}/missing.xdb", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/missing.xdb: no such file\n"},
    {{"-d", "{dir}/missing.txt", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/missing.txt: no such file\n"},
    {{"-d", "{dir}/bad.xdb", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/bad.xdb: not an XDB dictionary (no "
     "XDB header)\n"},
    {{"-d", "{dir}/empty.xdb", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/empty.xdb: not an XDB dictionary "
     "(the file is empty)\n"},
    {{"-d", "{dir}/cut.xdb", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/cut.xdb: damaged XDB dictionary "
     "(its header gives 4096 bytes, the file has 40)\n"},
    // Only a name ending in .txt is a word list; anything else is XDB, and
    // a word list given as one gets a hint.
    {{"-d", "{dir}/list.dict", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/list.dict: not an XDB dictionary "
     "(no XDB header); it looks like a text word list, which is read as one "
     "only with a name ending in .txt\n"},
    {{"-d", "{dir}/jieba.dic", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/jieba.dic: not an XDB dictionary "
     "(no XDB header); it is a word list in jieba's format: convert it with: "
     "tavu-dict import --from jieba -o OUT.txt {dir}/jieba.dic\n"},
    // A jieba word list would be read with its tags as idf values.
    {{"-d", "{dir}/jieba.txt", "--no-rules"},
     "tavu: dictionary '{dir}/jieba.txt' is in jieba's format, not 'word tf "
     "idf attr' (line 2: 'nz' is not a number); convert it with: tavu-dict "
     "import --from jieba -o OUT.txt {dir}/jieba.txt\n"},
    {{"--no-dict", "-u", "{dir}/jieba-tags.txt", "--no-rules"},
     "tavu: dictionary '{dir}/jieba-tags.txt' is in jieba's format, not "
     "'word tf idf attr' (line 1: 'n' is not a number); convert it with: "
     "tavu-dict import --from jieba -o OUT.txt {dir}/jieba-tags.txt\n"},
    // A rule file of which no line is a rule.
    {{"--no-dict", "-r", "{dir}/norules.ini"},
     "tavu: cannot use rule file: {dir}/norules.ini: holds no rule (4 lines "
     "passed over; the first, line 2: outside any section (no usable "
     "[header] before it)); tavu-dict check {dir}/norules.ini lists its "
     "lines\n"},
    {{"--no-dict", "-r", "{dir}/bad.xdb"},
     "tavu: cannot use rule file: {dir}/bad.xdb: holds no rule (1 line "
     "passed over; the first, line 1: outside any section (no usable "
     "[header] before it)); tavu-dict check {dir}/bad.xdb lists its lines\n"},
    {{"-d", "{dir}/adir", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/adir: not a regular file (a "
     "directory)\n"},
    // A word list of another charset, and junk given as a word list.
    {{"-c", "gbk", "-d", "{dir}/zh-utf8.txt", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/zh-utf8.txt: not a dictionary of "
     "GBK or Big5 words (1 of the 1 sampled words that are not ASCII are not "
     "valid GBK or Big5; set the charset before loading, or use the "
     "dictionary of this charset)\n"},
    {{"-d", "{dir}/junk.txt", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/junk.txt: not a dictionary of "
     "UTF-8 words (1 of the 1 sampled words that are not ASCII are not valid "
     "UTF-8; set the charset before loading, or use the dictionary of this "
     "charset)\n"},
    // A bad dictionary further down the list is still reported.
    {{"-d", "{dir}/list.txt", "-d", "{dir}/bad.xdb", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/bad.xdb: not an XDB dictionary (no "
     "XDB header)\n"},
    {{"--no-dict", "-r", "{dir}/missing.ini"},
     "tavu: cannot load rule file: {dir}/missing.ini: no such file\n"},
    {{"--no-dict", "-r", "{dir}/adir"},
     "tavu: cannot load rule file: {dir}/adir: not a regular file (a "
     "directory)\n"},
    {{"--no-dict", "--no-rules", "{dir}/missing-input"},
     "tavu: cannot open input '{dir}/missing-input': No such file or "
     "directory\n"},
    {{"--no-dict", "--no-rules", "{dir}/adir"},
     "tavu: cannot open input '{dir}/adir': Is a directory\n"},
    // The first input is fine, the second missing: nothing is written,
    // and the last line says so.
    {{"--no-dict", "--no-rules", "{dir}/good.txt", "{dir}/missing-input"},
     "tavu: cannot open input '{dir}/missing-input': No such file or "
     "directory\ntavu: no input segmented: every input is checked before "
     "the first is read, and 1 of the 2 cannot be\n"},
    {{"--no-dict", "--no-rules", "--tops", "3", "{dir}/good.txt",
      "{dir}/missing-input"},
     "tavu: cannot open input '{dir}/missing-input': No such file or "
     "directory\ntavu: no input segmented: every input is checked before "
     "the first is read, and 1 of the 2 cannot be\n"},
    // Each input that cannot be read is named, not only the first.
    {{"--no-dict", "--no-rules", "{dir}/missing-input", "{dir}/good.txt",
      "{dir}/adir", "-"},
     "tavu: cannot open input '{dir}/missing-input': No such file or "
     "directory\ntavu: cannot open input '{dir}/adir': Is a directory\n"
     "tavu: no input segmented: every input is checked before the first is "
     "read, and 2 of the 4 cannot be\n"},
    // The default data of the charset, from $TAVU_DATA.
    {{"--no-rules"},
     "tavu: cannot load dictionary: {dir}/data/dict-utf8.xdb: no such file\n"},
    {{"--no-rules", "-c", "big5"},
     "tavu: cannot load dictionary: {dir}/data/dict-big5.xdb: no such file\n"},
    {{"--no-dict", "--charset=GBK"},
     "tavu: cannot load rule file: {dir}/data/rules-gbk.ini: no such file\n"},
    // Dictionaries and rules are regular files: a FIFO is refused without
    // waiting for a writer, a device without reading it.
    {{"-d", "{dir}/fifo.txt", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/fifo.txt: not a regular file (a "
     "device or pipe)\n"},
    {{"-d", "{dir}/fifo", "--no-rules"},
     "tavu: cannot load dictionary: {dir}/fifo: not a regular file (a device "
     "or pipe)\n"},
    {{"-d", "/dev/zero", "--no-rules"},
     "tavu: cannot load dictionary: /dev/zero: not a regular file (a device "
     "or pipe)\n"},
    {{"--no-dict", "-r", "{dir}/fifo"},
     "tavu: cannot load rule file: {dir}/fifo: not a regular file (a device "
     "or pipe)\n"},
    {{"--no-dict", "-r", "/dev/urandom"},
     "tavu: cannot load rule file: /dev/urandom: not a regular file (a "
     "device or pipe)\n"},
};

TEST_F(TavuCli, OpenErrorsNameTheFileAndTheReason) {
  write("bad.xdb", std::string("XDB\0\0\0not a dictionary", 22));
  write("empty.xdb", "");
  write("zh-utf8.txt", "\xe4\xb8\xad 1 1 n\n");  // 中, UTF-8
  write("junk.txt", std::string("\x93\xfe\x81\xff\x80 1 1 n\n", 13));
  // A header that promises 4096 bytes, cut off after 40.
  write("cut.xdb", std::string("XDB\x22\0\0\0\0\x01\0\0\0\0\x10\0\0", 16) +
                       std::string(24, '\0'));
  write("list.txt", "ab 1 1 nr\n");
  write("list.dict", "ab 1 1 nr\n");
  write("jieba.dic", "\xe4\xb8\xad 5 n\n");
  write("jieba.txt", "; user words\n\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6 10 nz\n");
  write("jieba-tags.txt", "\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6 n\n");
  // Sections without a header, a setting outside any section.
  write("norules.ini", "; rules\n:attr = nr\nC++\n[]\nfoo\n");
  write("good.txt", "some words\n");
  ASSERT_EQ(0, mkdir(path("adir").c_str(), 0700));
  ASSERT_EQ(0, mkfifo(path("fifo.txt").c_str(), 0600));
  ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600));
  for (const ErrorCase& c : kOpenErrors) {
    cli_result r = tavu(c.args, "input text\n");
    SCOPED_TRACE(joined(c.args));
    EXPECT_EQ(fill(c.want_err, dir_.path()), r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
  }
}

// A rule file with unreadable lines is used all the same, and each line
// passed over is named, FILE:LINE: why, on standard error.
TEST_F(TavuCli, RuleLinesPassedOverAreWarnings) {
  write("typo.ini",
        "[attrs]\nn+v=2\nn+v\n[pre]\n:type = prefix\n:tff = 1\n"
        ":web = maybe\nab\n");
  cli_result r = tavu({"--no-dict", "-r", path("typo.ini")}, "ab cd\n");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("ab cd\n", r.out);
  EXPECT_EQ(fill("tavu: warning: {dir}/typo.ini:3: not an attribute pair "
                 "line A+B=N: \"n+v\"\n"
                 "tavu: warning: {dir}/typo.ini:6: unknown setting (known: "
                 "line, tf, idf, attr, znum, type, include, exclude, web, "
                 "new_words, numbers): \":tff = 1\"\n"
                 "tavu: warning: {dir}/typo.ini:7: setting without a usable "
                 "value (tf, idf, znum: a number; type: prefix or suffix; "
                 "attr: a code; web, new_words, numbers: on or off): \":web "
                 "= maybe\"\n",
                 dir_.path()),
            r.err);
}

// Counts past what tavu_word_stat's 16 bits hold are printed in full.
TEST_F(TavuCli, StatisticsCountsDoNotStopAt65535) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "ab ";
  text += "\n";
  cli_result r =
      tavu({"--no-dict", "--no-rules", "--tops", "1", "-f", "tsv"}, text);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\t70000\t")) << r.out;
}

TEST_F(TavuCli, InputMayBeAFifo) {
  // Inputs are read as a stream: a FIFO is opened when its turn comes and
  // waits for its writer there, as a pipe on standard input would.
  const std::string fifo = path("in.fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::thread writer([&fifo] {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const char text[] = "ab cd\n";
    EXPECT_EQ(static_cast<ssize_t>(sizeof text - 1),
              ::write(fd, text, sizeof text - 1));
    close(fd);
  });
  cli_result r = tavu({"--no-dict", "--no-rules", fifo});
  writer.join();
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("ab cd\n", r.out);
}

// Address space limits do not work with the sanitizers' shadow memory.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVU_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TAVU_TEST_SANITIZED 1
#endif
#endif

struct MemoryCase {
  const char* program;  // "tavu" or "tavu-dict"
  std::vector<std::string> args;
  const char* chunk;     // TAVU_CHUNK_BYTES, or null
  const char* want_err;  // {dir} is the scratch directory
};

TEST_F(TavuCli, OutOfMemoryIsAnErrorNotAnAbort) {
#ifdef TAVU_TEST_SANITIZED
  GTEST_SKIP() << "address space limits do not work with sanitizers";
#endif
  // A list of a million words needs far more than the limit to import.
  std::string list;
  for (int i = 0; i < 1000000; ++i) {
    list += "w" + std::to_string(i) + " 1 1 n\n";
  }
  write("big.txt", list);
  write("in.txt", "ab cd\n");
  const MemoryCase kCases[] = {
      // The input buffer: chunks of 64 MB.
      {"tavu",
       {"--no-dict", "--no-rules", "{dir}/in.txt"},
       "67108864",
       "tavu: out of memory\n"},
      {"tavu",
       {"-d", "{dir}/big.txt", "--no-rules", "{dir}/in.txt"},
       nullptr,
       "tavu: cannot load dictionary: {dir}/big.txt: out of memory "
       "importing the word list\n"},
      {"tavu-dict",
       {"build", "{dir}/big.txt", "{dir}/big.xdb"},
       nullptr,
       "tavu-dict: cannot build '{dir}/big.xdb': out of memory\n"},
  };
  for (const MemoryCase& c : kCases) {
    SCOPED_TRACE(joined(c.args));
    // 48 MB of address space: enough to start, not for the work.
    std::vector<std::string> args = {
        "-c", "ulimit -v 49152 && exec \"$0\" \"$@\"",
        std::string(c.program) == "tavu" ? TAVU_BIN : TAVU_DICT_BIN};
    for (const std::string& a : fill(c.args, dir_.path())) args.push_back(a);
    env_changes env = {{"TMPDIR", dir_.path().c_str()},
                       {"TAVU_CHUNK_BYTES", c.chunk}};
    cli_result r = cli_run("/bin/sh", args, "", env);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ(fill(c.want_err, dir_.path()), r.err);
  }
}

const ErrorCase kUsageErrors[] = {
    {{"-j", "0"},
     "tavu: invalid -j '0' (want a number of threads from 1 to 1024)\n"},
    {{"--jobs", "many"},
     "tavu: invalid -j 'many' (want a number of threads from 1 to 1024)\n"},
    {{"-c", "latin1"},
     "tavu: unknown charset 'latin1' (use utf8, gbk or big5)\n"},
    {{"-f", "xml"}, "tavu: unknown format 'xml' (use words, tsv or json)\n"},
    {{"-M", "0x10"},
     "tavu: invalid --multi '0x10' (use short,pairs,main,all or a number "
     "within 0xff000)\n"},
    {{"-M", "short,everything"},
     "tavu: invalid --multi 'short,everything' (use short,pairs,main,all or "
     "a number within 0xff000)\n"},
    {{"--tops", "x"}, "tavu: invalid --tops 'x' (want a count, 0 for all)\n"},
    {{"--tops", "-3"}, "tavu: invalid --tops '-3' (want a count, 0 for all)\n"},
    {{"--frob"}, "tavu: unknown option '--frob' (see tavu --help)\n"},
    {{"-Iz"}, "tavu: unknown option '-z' (see tavu --help)\n"},
    {{"-d"}, "tavu: option '-d' needs a value\n"},
    {{"--quiet=yes"}, "tavu: option '--quiet' takes no value\n"},
    {{"--filter", "n"},
     "tavu: --filter goes with --tops (--words and --has take their own)\n"},
    {{"--tops", "3", "--has", "n"},
     "tavu: --tops, --words and --has cannot be combined\n"},
    {{"--no-dict", "-d", "x.xdb"},
     "tavu: --no-dict and --dict cannot be combined\n"},
    {{"--no-rules", "-r", "x.ini"},
     "tavu: --no-rules and --rules cannot be combined\n"},
    {{"--web", "--no-web"}, "tavu: --web and --no-web cannot be combined\n"},
    {{"--no-web", "--web"}, "tavu: --web and --no-web cannot be combined\n"},
    {{"--no-dict", "--no-rules", "-", "-"},
     "tavu: standard input (-) given more than once\n"},
    {{"--search", "parts,fast"},
     "tavu: unknown search option 'fast' (use parts, chars, query_units, "
     "fold, pinyin, initials, all or none)\n"},
    {{"--search", "parts", "--tops", "3"},
     "tavu: --search, --query, --stop-words and --synonyms do not go with "
     "statistics or --pinyin\n"},
    {{"--pinyin", "-f", "tsv"},
     "tavu: --pinyin goes with the words format of UTF-8 text (no -f, -c or "
     "statistics)\n"},
    {{"--pinyin", "-c", "gbk"},
     "tavu: --pinyin goes with the words format of UTF-8 text (no -f, -c or "
     "statistics)\n"},
    // Duality pairs lone characters, so new-word joining would be dropped.
    {{"-D", "--new-words", "--no-dict", "--no-rules"},
     "tavu: --new-words and -D (--duality) cannot be combined: duality "
     "pairs lone characters its own way\n"},
    {{"--new-words", "--duality", "--tops", "3"},
     "tavu: --new-words and -D (--duality) cannot be combined: duality "
     "pairs lone characters its own way\n"},
};

TEST_F(TavuCli, UsageErrorsExitWithStatusTwo) {
  for (const ErrorCase& c : kUsageErrors) {
    SCOPED_TRACE(joined(c.args));
    cli_result r = tavu(c.args);
    EXPECT_EQ(c.want_err, r.err);
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
  }
}

TEST_F(TavuCli, HelpAndVersion) {
  cli_result r = tavu({"--version"});
  EXPECT_EQ("tavu 1.0.0\n", r.out);
  EXPECT_EQ(0, r.status);

  r = tavu({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0u, r.out.find("Usage: tavu [OPTION]... [FILE]...\n"));
  for (const char* option :
       {"--dict", "--dict-mem", "--dict-in-place", "--rules", "--no-dict",
        "--no-rules",
        "--charset", "--ignore", "--duality", "--multi", "--format", "--tops",
        "--filter", "--words", "--has", "--quiet"}) {
    EXPECT_NE(std::string::npos, r.out.find(option)) << option;
  }
  // Where the default data comes from.
  EXPECT_NE(std::string::npos, r.out.find("(TAVU_DATA is set: " + data_dir() + ")"));
  r = tavu({"--help"}, "", {{"TAVU_DATA", nullptr}});
  EXPECT_NE(std::string::npos, r.out.find("../share/tavu\n")) << r.out;
}

// --- output formats ----------------------------------------------------

struct FormatCase {
  std::vector<std::string> args;  // after --no-dict --no-rules
  const char* input;
  const char* want;
};

const FormatCase kWordsCases[] = {
    {{}, "hello world\n", "hello world\n"},
    {{}, "hello   world  \n", "hello world\n"},
    {{}, "", ""},
    // Every input line has its output line; empty lines stay empty.
    {{}, "a\n\nb\n", "a\n\nb\n"},
    {{}, "\n\n\n", "\n\n\n"},
    {{}, "  \n\t\n", "\n\n"},
    // CR LF is one line break: the library's two "un" tokens are not words.
    {{}, "a b\r\nc\r\n\r\nd\r\n", "a b\nc\n\nd\n"},
    // A last line without a break still ends its output line.
    {{}, "a\nb c", "a\nb c\n"},
    {{}, "(a) [b]\n", "( a ) [ b ]\n"},
    {{"-I"}, "(a) [b]\n", "a b\n"},
    {{"--ignore"}, "((\n))\nx\n", "\n\nx\n"},
    {{"-f", "words"}, "x y\n", "x y\n"},
    // Without a dictionary each character is a word: a syllable each.
    {{"--pinyin"}, "北京 abc\n绿\n", "bei jing abc\nlv\n"},
    {{"--pinyin", "-j", "2"}, "北京\n", "bei jing\n"},
    // Search tokens: a document keeps both scripts, a query the folded.
    {{"--search", "fold"}, "臺北\n", "臺 台 北\n"},
    {{"--search", "fold", "--query"}, "臺北\n", "台 北\n"},
};

TEST_F(TavuCli, WordsFormatKeepsTheInputLines) {
  for (const FormatCase& c : kWordsCases) {
    expect_output(c.args, c.input, c.want);
  }
}

const FormatCase kTsvJsonCases[] = {
    {{"-f", "tsv"},
     "ab (c\r\n",
     "0\t2\t1.73287\ten\tab\n"
     "3\t1\t0\tun\t(\n"
     "4\t1\t0\ten\tc\n"
     "5\t1\t0\tun\t\\r\n"
     "6\t1\t0\tun\t\\n\n"},
    // Backslashes in the text are escaped, so every token is one line.
    {{"-f", "tsv"}, "\\ x", "0\t1\t0\tun\t\\\\\n2\t1\t0\ten\tx\n"},
    {{"-f", "json"},
     "ab \"c\"\n",
     "{\"offset\":0,\"length\":2,\"idf\":1.73287,\"attr\":\"en\",\"text\":"
     "\"ab\"}\n"
     "{\"offset\":3,\"length\":1,\"idf\":0,\"attr\":\"un\",\"text\":\"\\\"\"}\n"
     "{\"offset\":4,\"length\":1,\"idf\":0,\"attr\":\"en\",\"text\":\"c\"}\n"
     "{\"offset\":5,\"length\":1,\"idf\":0,\"attr\":\"un\",\"text\":\"\\\"\"}\n"
     "{\"offset\":6,\"length\":1,\"idf\":0,\"attr\":\"un\",\"text\":\"\\n\"}"
     "\n"},
    {{"-f", "json"},
     "\\\r",
     "{\"offset\":0,\"length\":1,\"idf\":0,\"attr\":\"un\",\"text\":\"\\\\\"}\n"
     "{\"offset\":1,\"length\":1,\"idf\":0,\"attr\":\"un\",\"text\":\"\\r\"}"
     "\n"},
    // Valid UTF-8 passes through; other bytes from 0x80 become \u00XX.
    {{"-f", "json"},
     "\xe4\xb8\xad",
     "{\"offset\":0,\"length\":3,\"idf\":0,\"attr\":\"un\",\"text\":"
     "\"\xe4\xb8\xad\"}\n"},
    // Web tokens and their attributes; --no-web keeps them off.
    {{"-f", "tsv", "--web"},
     "see https://t.cn/x #tag 10:30\n",
     "0\t3\t2.74653\ten\tsee\n"
     "4\t14\t6.59764\tur\thttps://t.cn/x\n"
     "19\t4\t3.46574\tht\t#tag\n"
     "24\t5\t4.02359\ttm\t10:30\n"
     "29\t1\t0\tun\t\\n\n"},
    {{"-f", "json", "--web"},
     "Win10\n",
     "{\"offset\":0,\"length\":5,\"idf\":4.02359,\"attr\":\"al\",\"text\":"
     "\"Win10\"}\n"
     "{\"offset\":5,\"length\":1,\"idf\":0,\"attr\":\"un\",\"text\":\"\\n\"}"
     "\n"},
    {{"-f", "tsv", "--no-web"},
     "Win10\n",
     "0\t3\t2.74653\ten\tWin\n"
     "3\t2\t1.73287\ten\t10\n"
     "5\t1\t0\tun\t\\n\n"},
    {{"-f", "json"},
     "\xff",
     "{\"offset\":0,\"length\":1,\"idf\":0,\"attr\":\"un\",\"text\":"
     "\"\\u00ff\"}\n"},
};

TEST_F(TavuCli, TsvAndJsonWriteEveryToken) {
  for (const FormatCase& c : kTsvJsonCases) {
    expect_output(c.args, c.input, c.want);
  }
}

// GBK and Big5 characters whose second byte is an ASCII value: 許 and 功
// (B3 5C, A5 5C) in Big5, 乗 (81 5C) in GBK; 中 is D6 D0 in GBK, 啫 (94 DC)
// a Hong Kong character in Big5-HKSCS only.
const FormatCase kDoubleByteCases[] = {
    // tsv: the trail byte 0x5C is not a backslash; a real one still is.
    {{"-f", "tsv", "-c", "big5"},
     "\xb3\x5c\\",
     "0\t2\t0\tun\t\xb3\x5c\n2\t1\t0\tun\t\\\\\n"},
    {{"-f", "tsv", "-c", "gbk"},
     "\x81\x5c\xa5\x5c",
     "0\t2\t0\tun\t\x81\x5c\n2\t2\t0\tun\t\xa5\x5c\n"},
    // A lead byte before a line feed is no character: it stands alone, and
    // the line feed is a token of its own, escaped.
    {{"-f", "tsv", "-c", "gbk"}, "\xb3\n", "0\t1\t0\tun\t\xb3\n1\t1\t0\tun\t\\n\n"},
    // json: the text is converted to UTF-8; offsets and lengths stay those
    // of the input bytes.
    {{"-f", "json", "-c", "big5"},
     "\xb3\x5c\xa5\x5c",
     "{\"offset\":0,\"length\":2,\"idf\":0,\"attr\":\"un\",\"text\":"
     "\"\xe8\xa8\xb1\"}\n"
     "{\"offset\":2,\"length\":2,\"idf\":0,\"attr\":\"un\",\"text\":"
     "\"\xe5\x8a\x9f\"}\n"},
    {{"-f", "json", "-c", "big5"},
     "\x94\xdc",
     "{\"offset\":0,\"length\":2,\"idf\":0,\"attr\":\"un\",\"text\":"
     "\"\xe5\x95\xab\"}\n"},
    {{"-f", "json", "-c", "gbk"},
     "\xd6\xd0\x81\x5c",
     "{\"offset\":0,\"length\":2,\"idf\":0,\"attr\":\"un\",\"text\":"
     "\"\xe4\xb8\xad\"}\n"
     "{\"offset\":2,\"length\":2,\"idf\":0,\"attr\":\"un\",\"text\":"
     "\"\xe4\xb9\x97\"}\n"},
    // Bytes that form no character are escaped one by one.
    {{"-f", "json", "-c", "big5"},
     "\xb3\n\xff",
     "{\"offset\":0,\"length\":1,\"idf\":0,\"attr\":\"un\",\"text\":"
     "\"\\u00b3\"}\n"
     "{\"offset\":1,\"length\":1,\"idf\":0,\"attr\":\"un\",\"text\":"
     "\"\\n\"}\n"
     "{\"offset\":2,\"length\":1,\"idf\":0,\"attr\":\"un\",\"text\":"
     "\"\\u00ff\"}\n"},
};

TEST_F(TavuCli, DoubleByteCharactersAreWholeInTsvAndUtf8InJson) {
  for (const FormatCase& c : kDoubleByteCases) {
    expect_output(c.args, c.input, c.want);
  }
}

TEST_F(TavuCli, StatisticsOfDoubleByteWordsInTsvAndJson) {
  // 中乗 as one GBK word, its second character ending in 0x5C.
  std::string d = write("gbk.txt", "\xd6\xd0\x81\x5c 1 2 nz\n");
  std::vector<std::string> args = {"-c", "gbk", "-d", d, "--no-rules",
                                   "--tops", "0"};
  const std::string text = "\xd6\xd0\x81\x5c \xd6\xd0\x81\x5c\n";
  cli_result r = tavu(args, text);
  EXPECT_EQ("\xd6\xd0\x81\x5c\t4\t2\tnz\n", r.out);
  args.insert(args.end(), {"-f", "json"});
  r = tavu(args, text);
  EXPECT_EQ(
      "{\"word\":\"\xe4\xb8\xad\xe4\xb9\x97\",\"weight\":4,\"count\":2,"
      "\"attr\":\"nz\"}\n",
      r.out);
  EXPECT_EQ(0, r.status) << r.err;
}

TEST_F(TavuCli, ByteOrderMarkIsSkippedButCounted) {
  const std::string bom = "\xef\xbb\xbf";
  std::string file = write("bom.txt", bom + "ab cd\n");
  const std::vector<std::string> plain = {"--no-dict", "--no-rules"};
  struct {
    std::vector<std::string> args;  // after --no-dict --no-rules
    std::string input;              // standard input
    std::string want;
  } cases[] = {
      {{}, bom + "ab cd\n", "ab cd\n"},
      {{file}, "", "ab cd\n"},
      {{"-f", "tsv"},
       bom + "ab\n",
       "3\t2\t1.73287\ten\tab\n5\t1\t0\tun\t\\n\n"},
      {{"-f", "tsv", file},
       "",
       "3\t2\t1.73287\ten\tab\n6\t2\t1.73287\ten\tcd\n8\t1\t0\tun\t\\n\n"},
      // Only at the very start: a mark further in is text.
      {{"-f", "tsv"}, "a" + bom, "0\t1\t0\ten\ta\n1\t3\t0\tun\t" + bom + "\n"},
      // The statistics never see it.
      {{"--tops", "0", "--filter", "un"}, bom + "ab\n", ""},
      {{"--words", "~en"}, bom + "ab", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    std::vector<std::string> args = plain;
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Chunks of one byte: the mark is found even when it spans reads.
    for (const char* chunk : {"1", "4096"}) {
      cli_result r = tavu(args, c.input, {{"TAVU_CHUNK_BYTES", chunk}});
      EXPECT_EQ(c.want, r.out) << chunk;
      EXPECT_EQ("", r.err);
      EXPECT_EQ(0, r.status);
    }
  }
}

TEST_F(TavuCli, AByteOrderMarkInAWordListIsWarnedAbout) {
  std::string list = write("bom.txt", "\xef\xbb\xbf" "ab 1 1 nz\n");
  cli_result r = tavu({"-d", list, "--no-rules", "-f", "tsv"}, "ab\n");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("tavu: warning: dictionary '" + list +
                "' starts with a UTF-8 byte-order mark, which becomes part "
                "of its first word; save it without one\n",
            r.err);
  EXPECT_EQ("0\t2\t1.73287\ten\tab\n2\t1\t0\tun\t\\n\n", r.out);
}

TEST_F(TavuCli, TextInAnotherCharsetIsWarnedAboutOnce) {
  const std::string utf8_zh = "\xe4\xb8\xad\xe6\x96\x87\n";  // 中文
  const std::string gbk_zh = "\xd6\xd0\xce\xc4\n";            // 中文, GBK
  const std::string gbk_only = "\x81\x80\n";  // a trail byte Big5 lacks
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  struct {
    std::vector<std::string> args;  // after --no-dict --no-rules
    std::string input;
    std::string want_err;
  } cases[] = {
      {{"-c", "gbk"},
       utf8_zh,
       "tavu: warning: standard input does not read as GBK text (try -c "
       "utf8)\n"},
      {{"-c", "big5", "--tops", "0"},
       utf8_zh,
       "tavu: warning: standard input does not read as Big5 text (try -c "
       "utf8)\n"},
      {{},
       gbk_zh,
       "tavu: warning: standard input does not read as UTF-8 text (try -c "
       "gbk or -c big5)\n"},
      {{}, gbk_only, "tavu: warning: standard input does not read as UTF-8 "
                     "text (try -c gbk)\n"},
      {{"-c", "big5"},
       gbk_only,
       "tavu: warning: standard input does not read as Big5 text (try -c "
       "gbk)\n"},
      // Right charsets, ASCII, and a character cut off by the end of the
      // head: no warning.
      {{"-c", "gbk"}, gbk_zh, ""},
      {{"-c", "big5"}, gbk_zh, ""},
      {{}, utf8_zh, ""},
      {{"-c", "gbk"}, "plain ascii\n", ""},
      {{}, "\xe4\xb8", ""},
      // Binary data reads as no charset: one warning all the same.
      {{}, binary,
       "tavu: warning: standard input is mostly not UTF-8 text (153 of its "
       "first 256 bytes are no character of it): binary data?\n"},
      // Once a run, however many inputs show it.
      {{"-c", "gbk", "{dir}/zh.txt", "-", "{dir}/zh.txt"},
       utf8_zh,
       "tavu: warning: input '{dir}/zh.txt' does not read as GBK text (try -c "
       "utf8)\n"},
  };
  write("zh.txt", utf8_zh);
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    std::vector<std::string> args = {"--no-dict", "--no-rules"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    cli_result r = tavu(args, c.input);
    EXPECT_EQ(fill(c.want_err, dir_.path()), r.err);
    // A warning, not an error: the text is segmented all the same.
    EXPECT_EQ(0, r.status);
  }
}

TEST_F(TavuCli, OffsetsRestartWithEachInput) {
  std::string a = write("a.txt", "x y\n");
  std::string b = write("b.txt", "z\n");
  cli_result r = tavu({"--no-dict", "--no-rules", "-f", "tsv", a, "-", b}, "w");
  EXPECT_EQ(
      "0\t1\t0\ten\tx\n2\t1\t0\ten\ty\n3\t1\t0\tun\t\\n\n"
      "0\t1\t0\ten\tw\n"
      "0\t1\t0\ten\tz\n1\t1\t0\tun\t\\n\n",
      r.out);
  r = tavu({"--no-dict", "--no-rules", a, "-", b}, "w");
  EXPECT_EQ("x y\nw\nz\n", r.out);
}

// --- streaming ---------------------------------------------------------

// 中国 我们 爱 好: two words and two single characters that duality pairs.
const char kZhWords[] =
    "\xe4\xb8\xad\xe5\x9b\xbd 0.01 2 ns\n"
    "\xe6\x88\x91\xe4\xbb\xac 0.01 2 r\n"
    "\xe7\x88\xb1 0.01 1 v\n"
    "\xe5\xa5\xbd 0.01 1 a\n";

// A text of many lines of words, punctuation, Chinese, empty lines, CR LF
// breaks and a few lines much longer than the chunks under test.
std::string long_text() {
  static const char* const kPieces[] = {"hello",
                                        "world",
                                        "C++",
                                        "(x)",
                                        "3.14",
                                        "a-b",
                                        "\xe4\xb8\xad\xe5\x9b\xbd",
                                        "\xe4\xba\xba\xe6\xb0\x91",
                                        "\xe4\xb8\xad\xe5\x9b\xbd\xe4\xba\xba",
                                        "\"q\"",
                                        "e-mail",
                                        "\xe7\x88\xb1\xe5\xa5\xbd",
                                        "\xe7\x88\xb1",
                                        "\xef\xbc\x8c",
                                        "TCP/IP"};
  const int n = static_cast<int>(sizeof kPieces / sizeof kPieces[0]);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % m;
  };
  std::string text;
  for (int line = 0; line < 300; ++line) {
    uint32_t words = line % 50 == 7 ? 200 : next(12);
    for (uint32_t w = 0; w < words; ++w) {
      if (w > 0) text += next(5) == 0 ? "  " : " ";
      text += kPieces[next(n)];
    }
    text += line % 9 == 4 ? "\r\n" : "\n";
  }
  return text;
}

TEST_F(TavuCli, ChunksGiveTheOutputOfTheWholeText) {
  std::string dict = build_xdb(
      "zh.xdb", std::string(kZhWords) +
                    "\xe4\xba\xba\xe6\xb0\x91 0.01 2 n\n"
                    "\xe4\xb8\xad\xe5\x9b\xbd\xe4\xba\xba 0.01 3 n\n");
  const std::string text = long_text();
  std::string file = write("long.txt", text);
  for (const char* format : {"words", "tsv", "json"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> args = {"-d", dict, "--no-rules",
                                     "-D", "-f", format};
    cli_result whole = tavu(args, text);
    ASSERT_EQ(0, whole.status) << whole.err;
    ASSERT_GT(whole.out.size(), text.size() / 2);
    args.push_back(file);
    for (const char* chunk : {"1", "7", "100", "4096"}) {
      SCOPED_TRACE(chunk);
      cli_result r = tavu(args, "", {{"TAVU_CHUNK_BYTES", chunk}});
      EXPECT_EQ(0, r.status) << r.err;
      EXPECT_TRUE(whole.out == r.out);  // megabytes: no dump on failure
      // Standard input is streamed in the same way.
      r = tavu({"-d", dict, "--no-rules", "-D", "-f", format}, text,
               {{"TAVU_CHUNK_BYTES", chunk}});
      EXPECT_TRUE(whole.out == r.out);
    }
  }
}

TEST_F(TavuCli, LineLongerThanTheBufferIsCutAfterABlank) {
  // With chunks of 4 bytes the buffer holds 64: the 200-byte line is cut at
  // blanks, where no run ends anyway.
  std::string line;
  for (int i = 0; i < 40; ++i) line += i % 2 ? "abcd " : "xy ";
  cli_result whole = tavu({"--no-dict", "--no-rules", "-f", "tsv"}, line);
  cli_result cut = tavu({"--no-dict", "--no-rules", "-f", "tsv"}, line,
                        {{"TAVU_CHUNK_BYTES", "4"}});
  EXPECT_EQ(whole.out, cut.out);
  cli_result words = tavu({"--no-dict", "--no-rules"}, line + "\nz\n",
                          {{"TAVU_CHUNK_BYTES", "4"}});
  EXPECT_EQ(line.substr(0, line.size() - 1) + "\nz\n", words.out);
}

// Texts that make a cut after the wrong byte show: lead bytes right before
// a line feed (the library takes the line feed into their character), lines
// longer than a chunk without a blank, and characters of every width in
// every position against the chunk ends.
struct AdversarialCharset {
  const char* charset;
  std::vector<std::string> words;   // the fixture dictionary's words
  std::vector<std::string> strays;  // lead bytes put before line feeds
};

std::string adversarial_text(const AdversarialCharset& c, uint32_t seed) {
  auto next = [&seed](uint32_t m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % m;
  };
  const uint32_t nw = static_cast<uint32_t>(c.words.size());
  const uint32_t ns = static_cast<uint32_t>(c.strays.size());
  std::string text;
  for (int line = 0; line < 400; ++line) {
    switch (next(4)) {
      case 0:  // one word or stray byte, then the line feed
        text += next(2) ? c.words[next(nw)] : "";
        text += c.strays[next(ns)];
        break;
      case 1:  // a line longer than the chunks, without a blank
        for (uint32_t k = 4 + next(5); k > 0; --k) text += c.words[next(nw)];
        break;
      case 2:  // a line longer than the buffer, with blanks
        for (uint32_t k = 30 + next(40); k > 0; --k) {
          text += c.words[next(nw)];
          text += next(3) ? " " : "x\t";
        }
        break;
      default:  // a stray byte inside a line, an odd byte, CR LF
        text += c.words[next(nw)] + c.strays[next(ns)] + "a1" +
                c.words[next(nw)] + (next(2) ? "\r" : "");
        break;
    }
    text += '\n';
    // Several line feeds in a row, one of them taken by a stray byte.
    if (next(8) == 0) text += c.strays[next(ns)] + "\n\n\n\n\n";
  }
  return text;
}

TEST_F(TavuCli, ChunksEndOnlyWhereTheCharactersEnd) {
  const AdversarialCharset kCharsets[] = {
      {"utf8",
       {"\xe4\xb8\xad\xe5\x9b\xbd", "\xe4\xba\xba\xe6\xb0\x91", "\xe7\x88\xb1",
        "\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80", "ab"},
       {"\xc3", "\xe4", "\xe4\xb8", "\xf0", "\xf8", "\xfc", "\x80", "\xff"}},
      {"gbk",
       {"\xd6\xd0\xb9\xfa", "\xc8\xcb\xc3\xf1", "\xb0\xae", "\x81\x40", "ab"},
       {"\x81", "\xfe", "\xd6", "\x80", "\xff"}},
      {"big5",
       {"\xa4\xa4\xb0\xea", "\xa4\x48\xa5\xc1", "\xb7\x52", "\xa4\x40", "ab"},
       {"\xa4", "\xf9", "\x80", "\xff"}},
  };
  for (const AdversarialCharset& c : kCharsets) {
    SCOPED_TRACE(c.charset);
    std::string list;
    for (size_t i = 0; i + 1 < c.words.size(); ++i) {
      list += c.words[i] + " 0.01 2 n\n";
    }
    // Words of two entries, so that a run cut in two loses them.
    list += c.words[0] + c.words[1] + " 0.01 3 n\n";
    std::string dict = write(std::string("adv-") + c.charset + ".txt", list);
    std::string text = adversarial_text(c, 7);
    std::string file = write(std::string("adv-") + c.charset + ".in", text);
    for (const char* format : {"tsv", "words"}) {
      SCOPED_TRACE(format);
      std::vector<std::string> args = {
          "-d", dict, "--no-rules", "-D", "-c", c.charset, "-f", format, file};
      cli_result whole = tavu(args, "", {{"TAVU_CHUNK_BYTES", "67108864"}});
      ASSERT_EQ(0, whole.status) << whole.err;
      ASSERT_GT(whole.out.size(), text.size() / 2);
      for (const char* chunk : {"5", "7", "16"}) {
        SCOPED_TRACE(chunk);
        cli_result r = tavu(args, "", {{"TAVU_CHUNK_BYTES", chunk}});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(whole.out == r.out);  // long: no dump on failure
      }
    }
  }
}

TEST_F(TavuCli, ThreadsWriteTheBytesOfOneThread) {
  // Small chunks make many blocks; lines longer than the buffer start
  // blocks in the middle of an output line.
  const AdversarialCharset c = {
      "utf8",
      {"\xe4\xb8\xad\xe5\x9b\xbd", "\xe4\xba\xba\xe6\xb0\x91", "\xe7\x88\xb1",
       "ab"},
      {"\xc3", "\xe4"}};
  std::string dict = write("thr.txt", c.words[0] + " 0.01 2 n\n" + c.words[1] +
                                          " 0.01 2 n\n" + c.words[0] +
                                          c.words[1] + " 0.01 3 n\n");
  std::string text = adversarial_text(c, 11);
  std::string file = write("thr.in", text);
  for (const char* format : {"words", "tsv", "json"}) {
    SCOPED_TRACE(format);
    for (const char* chunk : {"7", "64", "4096"}) {
      SCOPED_TRACE(chunk);
      std::vector<std::string> args = {"-d", dict, "--no-rules", "-f", format,
                                        "-j", "1", file};
      cli_result one = tavu(args, "", {{"TAVU_CHUNK_BYTES", chunk}});
      ASSERT_EQ(0, one.status) << one.err;
      for (const char* jobs : {"2", "7"}) {
        SCOPED_TRACE(jobs);
        args[6] = jobs;
        cli_result r = tavu(args, "", {{"TAVU_CHUNK_BYTES", chunk}});
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_TRUE(one.out == r.out);  // long: no dump on failure
        // Standard input, and a second input after the first.
        args.back() = "-";
        r = tavu(args, text, {{"TAVU_CHUNK_BYTES", chunk}});
        EXPECT_TRUE(one.out == r.out);
        args.back() = file;
        args.push_back(file);
        r = tavu(args, "", {{"TAVU_CHUNK_BYTES", chunk}});
        EXPECT_TRUE(one.out + one.out == r.out);
        args.pop_back();
      }
    }
  }
}

TEST_F(TavuCli, LineWithoutBlanksLongerThanTheBufferIsCutBetweenCharacters) {
  // 中 without a break: with chunks of 4 bytes the buffer of 64 is cut at
  // 63, the last character boundary, never inside a character.
  std::string line;
  for (int i = 0; i < 100; ++i) line += "\xe4\xb8\xad";
  cli_result r =
      tavu({"--no-dict", "--no-rules"}, line, {{"TAVU_CHUNK_BYTES", "4"}});
  ASSERT_EQ(0, r.status) << r.err;
  std::string want;
  for (int i = 0; i < 100; ++i)
    want += i == 0 ? "\xe4\xb8\xad" : " \xe4\xb8\xad";
  EXPECT_EQ(want + "\n", r.out);
}

TEST_F(TavuCli, LinesLongerThanAChunkAreCutWhereTheOutputStaysTheSame) {
  // A line of 600 KB without a blank: Chinese, marks, Latin words, URLs and
  // numbers glued together. With chunks of 16 KB (which once let the buffer
  // grow to 256 KB and then cut the line between two characters) or 64 KB
  // the command segments it in parts that end where the library says the
  // rest may go on by itself;
  // the output is byte for byte that of one pass over the whole line, in
  // every format, with and without web text and threads.
  static const char* const kGlued[] = {
      "\xe4\xb8\xad\xe5\x9b\xbd", "\xe4\xba\xba\xe6\xb0\x91",
      "\xe7\x88\xb1\xe5\xa5\xbd", "\xef\xbc\x8c", "abc123", "3.14",
      "https://t.cn/A6xY", "@\xe5\xb0\x8f\xe7\xba\xa2", "Win10",
      "\xe2\x80\xa6\xe2\x80\xa6", "(x)", "\xf0\x9f\x98\x80"};
  uint32_t seed = 5;
  std::string line;
  while (line.size() < 600000) {
    seed = seed * 1103515245u + 12345u;
    line += kGlued[(seed >> 16) % (sizeof kGlued / sizeof kGlued[0])];
  }
  std::string dict = build_xdb("long.xdb", kZhWords);
  std::string file = write("longline.txt", line + "\n");
  for (const char* format : {"words", "tsv", "json"}) {
    for (const char* web : {"--web", "--no-web"}) {
      SCOPED_TRACE(std::string(format) + " " + web);
      std::vector<std::string> args = {"-d", dict, "--no-rules", web, "-f",
                                        format, "-j", "1", file};
      cli_result whole = tavu(args, "", {{"TAVU_CHUNK_BYTES", "67108864"}});
      ASSERT_EQ(0, whole.status) << whole.err;
      for (const char* jobs : {"1", "3"}) {
        args[7] = jobs;
        for (const char* chunk : {"16384", "65536"}) {
          SCOPED_TRACE(std::string(jobs) + " " + chunk);
          cli_result r = tavu(args, "", {{"TAVU_CHUNK_BYTES", chunk}});
          EXPECT_EQ(0, r.status) << r.err;
          EXPECT_TRUE(whole.out == r.out);  // long: no dump on failure
        }
      }
    }
  }
}

// The TSV lines of the tokens the library itself gives for the whole text
// in one pass: what the command must write however it cuts the text.
std::string library_tsv(const std::string& dict, const char* charset,
                        const std::vector<std::string>& modes,
                        const std::string& text) {
  tavu_handle* h = tavu_new();
  tavu_set_charset(h, charset);
  EXPECT_EQ(0, tavu_add_dict(h, dict.c_str(), 0)) << dict;
  int multi = 0;
  for (const std::string& m : modes) {
    if (m == "-I") tavu_set_ignore(h, 1);
    if (m == "-D") tavu_set_duality(h, 1);
    if (m == "--web") tavu_set_web(h, 1);
    if (m == "short,pairs") multi = SPLIT_SHORT | SPLIT_PAIRS;
  }
  if (multi != 0) tavu_set_multi(h, multi);
  std::string out;
  tavu_send_text(h, text.data(), static_cast<int>(text.size()));
  while (tavu_token* list = tavu_get_result(h)) {
    for (const tavu_token* t = list; t != nullptr; t = t->next) {
      char idf[32];
      std::snprintf(idf, sizeof idf, "%g", static_cast<double>(t->idf));
      size_t attr = 0;
      while (attr < 2 && t->attr[attr] != '\0') ++attr;
      out += std::to_string(t->byte_pos) + "\t" + std::to_string(t->byte_len) +
             "\t" + idf + "\t" + std::string(t->attr, attr) + "\t" +
             text.substr(static_cast<size_t>(t->byte_pos),
                         static_cast<size_t>(t->byte_len)) +
             "\n";
    }
    tavu_free_result(list);
  }
  tavu_free(h);
  return out;
}

TEST_F(TavuCli, LongLinesGiveTheLibrarysTokensOfTheWholeLine) {
  // A line of 300 KB with neither line feed nor blank, in UTF-8 and in GBK:
  // dictionary words, lone characters, marks, Latin words, numbers and a
  // URL glued together. With chunks of 16 KB (a buffer of 16 chunks, which
  // under duality once filled and was then cut between two characters) the
  // command cuts it into parts;
  // the TSV must be the library's tokens of the whole line, and words and
  // JSON those of one pass (a chunk that holds the line), for one thread
  // and four, under each mode, duality included (one thread, its state
  // carried from part to part), with no warning.
  struct Charset {
    const char* name;
    std::vector<std::string> words;   // the dictionary's, tf idf attr after
    std::vector<std::string> pieces;  // glued into the line
  };
  const Charset kCharsets[] = {
      {"utf8",
       {"\xe4\xb8\xad\xe5\x9b\xbd 0.01 2 ns",
        "\xe4\xba\xba\xe6\xb0\x91 0.01 2 n",
        "\xe4\xb8\xad\xe5\x9b\xbd\xe4\xba\xba 0.01 3 n",
        "\xe7\x88\xb1 0.01 1 v", "\xe5\xa5\xbd 0.01 1 a"},
       {"\xe4\xb8\xad\xe5\x9b\xbd", "\xe4\xba\xba\xe6\xb0\x91", "\xe7\x88\xb1",
        "\xe5\xa5\xbd", "\xe5\xad\xa6", "\xe7\x94\x9f", "\xef\xbc\x8c",
        "\xe3\x80\x82", "abc", "123", "3.14", "https://t.cn/A6xY", "(x)",
        "\xe2\x80\xa6\xe2\x80\xa6"}},
      {"gbk",
       {"\xd6\xd0\xb9\xfa 0.01 2 ns", "\xc8\xcb\xc3\xf1 0.01 2 n",
        "\xd6\xd0\xb9\xfa\xc8\xcb 0.01 3 n", "\xb0\xae 0.01 1 v",
        "\xba\xc3 0.01 1 a"},
       {"\xd6\xd0\xb9\xfa", "\xc8\xcb\xc3\xf1", "\xb0\xae", "\xba\xc3",
        "\xd1\xa7", "\xc9\xfa", "\xa3\xac", "\xa1\xa3", "abc", "123", "3.14",
        "https://t.cn/A6xY", "(x)", "\xa1\xad\xa1\xad"}},
  };
  const std::vector<std::vector<std::string>> kModes = {
      {}, {"-I"}, {"-M", "short,pairs"}, {"-D"}, {"--web"}, {"-D", "-I"}};
  for (const Charset& c : kCharsets) {
    std::string list;
    for (const std::string& w : c.words) list += w + "\n";
    std::string dict =
        build_xdb(std::string("ll-") + c.name + ".xdb", list, c.name);
    uint32_t seed = 3;
    std::string line;
    while (line.size() < 300000) {
      seed = seed * 1103515245u + 12345u;
      line += c.pieces[(seed >> 16) % c.pieces.size()];
    }
    std::string file = write(std::string("ll-") + c.name + ".in", line);
    for (const std::vector<std::string>& modes : kModes) {
      SCOPED_TRACE(std::string(c.name) + " " + joined(modes));
      const std::string want_tsv = library_tsv(dict, c.name, modes, line);
      ASSERT_GT(want_tsv.size(), line.size());
      for (const char* format : {"tsv", "words", "json"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> args = {"-d",   dict, "--no-rules", "-c",
                                         c.name, "-f", format};
        args.insert(args.end(), modes.begin(), modes.end());
        args.insert(args.end(), {"-j", "1", file});
        std::string want = want_tsv;
        if (std::string(format) != "tsv") {
          cli_result whole = tavu(args, "", {{"TAVU_CHUNK_BYTES", "67108864"}});
          ASSERT_EQ(0, whole.status) << whole.err;
          want = whole.out;
        }
        for (const char* jobs : {"1", "4"}) {
          SCOPED_TRACE(jobs);
          args[args.size() - 2] = jobs;
          cli_result r = tavu(args, "", {{"TAVU_CHUNK_BYTES", "16384"}});
          EXPECT_EQ(0, r.status);
          EXPECT_EQ("", r.err);
          EXPECT_TRUE(want == r.out);  // long: no dump on failure
        }
      }
    }
    // The search filters' tokens: such a line is held whole, never written
    // as the plain tokens of its parts.
    std::vector<std::string> args = {"-d",   dict,       "--no-rules", "-c",
                                     c.name, "--search", "parts",      "-f",
                                     "tsv",  file};
    cli_result whole = tavu(args, "", {{"TAVU_CHUNK_BYTES", "67108864"}});
    ASSERT_EQ(0, whole.status) << whole.err;
    cli_result r = tavu(args, "", {{"TAVU_CHUNK_BYTES", "65536"}});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(whole.out == r.out);
  }
}

TEST_F(TavuCli, NoProgressBarWhenStandardErrorIsNotATerminal) {
  std::string big(9u << 20, 'a');
  for (size_t i = 1; i < big.size(); i += 2) big[i] = '\n';
  std::string file = write("big.txt", big);
  cli_result r = tavu({"--no-dict", "--no-rules", file});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(big == r.out);
}

// --- dictionaries, rules, charsets, modes ---------------------------------

// 中国 人民 中国人, once with attribute aa and once with bb.
const char kZhA[] =
    "\xe4\xb8\xad\xe5\x9b\xbd 0.01 2 aa\n\xe4\xba\xba\xe6\xb0\x91 0.01 2 aa\n";
const char kZhB[] =
    "\xe4\xb8\xad\xe5\x9b\xbd 0.01 2 bb\n\xe4\xba\xba\xe6\xb0\x91 0.01 2 bb\n";
const char kZhText[] = "\xe4\xb8\xad\xe5\x9b\xbd\xe4\xba\xba\xe6\xb0\x91\n";

// The attributes of the tokens of kZhText, space-joined.
std::string attrs_of(const cli_result& r) {
  std::string out;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    std::string line = r.out.substr(start, end - start);
    size_t t3 = 0;
    for (int i = 0; i < 3; ++i) t3 = line.find('\t', t3) + 1;
    std::string attr = line.substr(t3, line.find('\t', t3) - t3);
    if (!out.empty()) out += ' ';
    out += attr;
    start = end + 1;
  }
  return out;
}

TEST_F(TavuCli, LastDictionaryGivenIsAskedFirst) {
  std::string a_xdb = build_xdb("a.xdb", kZhA);
  std::string b_xdb = build_xdb("b.xdb", kZhB);
  std::string a_txt = write("a.txt", kZhA);
  std::string b_txt = write("b.txt", kZhB);
  struct {
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {{"-d", a_xdb, "-d", b_xdb}, "bb bb un"},
      {{"-d", b_xdb, "-d", a_xdb}, "aa aa un"},
      {{"-d", b_xdb, "-d", a_xdb, "--dict-mem"}, "aa aa un"},
      {{"--dict-mem", "-d", a_xdb, "-d", b_xdb}, "bb bb un"},
      {{"-d", b_xdb, "-d", a_xdb, "--dict-in-place"}, "aa aa un"},
      {{"--dict-in-place", "-d", a_txt, "-d", b_xdb}, "bb bb un"},
      {{"--dict-in-place", "--dict-mem", "-d", b_xdb, "-d", a_xdb}, "aa aa un"},
      {{"-d", a_txt, "-d", b_xdb}, "bb bb un"},
      {{"--dict", b_xdb, "--dict=" + a_txt}, "aa aa un"},
      {{"-d" + b_txt}, "bb bb un"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--no-rules", "-f", "tsv"});
    cli_result r = tavu(args, kZhText);
    SCOPED_TRACE(r.out);
    EXPECT_EQ(c.want, attrs_of(r));
    EXPECT_EQ(0, r.status) << r.err;
  }
  cli_result r = tavu({"-d", a_xdb, "--no-rules"}, kZhText);
  EXPECT_EQ("\xe4\xb8\xad\xe5\x9b\xbd \xe4\xba\xba\xe6\xb0\x91\n", r.out);
}

TEST_F(TavuCli, DefaultDataComesFromTavuData) {
  ASSERT_EQ(0, mkdir(path("data").c_str(), 0700));
  build_xdb("data/dict-utf8.xdb", kZhA);
  write("data/rules-utf8.ini", "[special]\nC++\n");
  cli_result r = tavu({"-f", "tsv"}, kZhText);
  EXPECT_EQ("aa aa un", attrs_of(r));
  EXPECT_EQ(0, r.status) << r.err;
  // The default rules keep C++ whole; without them it falls apart.
  r = tavu({}, "C++\n");
  EXPECT_EQ("C++\n", r.out);
  r = tavu({"--no-rules"}, "C++\n");
  EXPECT_NE("C++\n", r.out);
  // -d replaces the default dictionary, -r the default rules.
  std::string b = write("b.txt", kZhB);
  r = tavu({"-d", b, "-f", "tsv"}, kZhText);
  EXPECT_EQ("bb bb un", attrs_of(r));
  write("plain.ini", "; other rules\n[special]\nTCP/IP\n");
  r = tavu({"-r", path("plain.ini")}, "C++\n");
  EXPECT_NE("C++\n", r.out);
  EXPECT_EQ(0, r.status) << r.err;
  // -u adds to the default dictionary instead of replacing it: the default
  // words stay and the user's are asked first.
  std::string user = write("user.txt", "\xe4\xb8\xad\xe5\x9b\xbd 0.01 2 cc\n");
  r = tavu({"-u", user, "-f", "tsv"}, kZhText);
  EXPECT_EQ("cc aa un", attrs_of(r));
  EXPECT_EQ(0, r.status) << r.err;
}

TEST_F(TavuCli, CharsetIsSetBeforeTheDictionaryLoads) {
  // A word of three or four characters is found only through the prefix
  // entries of its first characters, which the widths of the load decide.
  // 中国人民 in UTF-8 and 中国人 in GBK; a handle starts with the GBK widths.
  struct {
    const char* charset;
    std::string word;
  } cases[] = {
      {"utf8", "\xe4\xb8\xad\xe5\x9b\xbd\xe4\xba\xba\xe6\xb0\x91"},
      {"gbk", "\xd6\xd0\xb9\xfa\xc8\xcb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset);
    const std::string name = std::string(c.charset) + "-words";
    std::string list = write(name + ".txt", c.word + " 1 1 nz\n");
    std::string xdb = build_xdb(name + ".xdb", c.word + " 1 1 nz\n", c.charset);
    const std::string n = std::to_string(c.word.size());
    for (const std::string& d : {list, xdb}) {
      cli_result r = tavu({"-c", c.charset, "-d", d, "--no-rules", "-f", "tsv"},
                          c.word + "\n");
      EXPECT_EQ(
          "0\t" + n + "\t1\tnz\t" + c.word + "\n" + n + "\t1\t0\tun\t\\n\n",
          r.out)
          << d;
      EXPECT_EQ(0, r.status) << r.err;
    }
  }
}

TEST_F(TavuCli, MultiAcceptsNamesAndNumbers) {
  std::string d =
      write("m.txt",
            "\xe4\xb8\xad\xe5\x8d\x8e\xe4\xba\xba\xe6\xb0\x91 1 1 ns\n"
            "\xe4\xb8\xad\xe5\x8d\x8e 1 1 ns\n"
            "\xe4\xba\xba\xe6\xb0\x91 1 1 n\n");
  const std::string text = "\xe4\xb8\xad\xe5\x8d\x8e\xe4\xba\xba\xe6\xb0\x91\n";
  std::vector<std::string> base = {"-d", d, "--no-rules"};
  auto run_with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    cli_result r = tavu(args, text);
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
  };
  const std::string plain = run_with({});
  EXPECT_EQ("\xe4\xb8\xad\xe5\x8d\x8e\xe4\xba\xba\xe6\xb0\x91\n", plain);
  const std::string shorter = run_with({"-M", "short"});
  EXPECT_EQ(
      "\xe4\xb8\xad\xe5\x8d\x8e\xe4\xba\xba\xe6\xb0\x91 "
      "\xe4\xb8\xad\xe5\x8d\x8e "
      "\xe4\xba\xba\xe6\xb0\x91\n",
      shorter);
  EXPECT_EQ(shorter, run_with({"-M", "0x1000"}));
  EXPECT_EQ(shorter, run_with({"--multi=4096"}));
  EXPECT_EQ(run_with({"-M", "pairs,short"}), run_with({"-M", "0x3000"}));
  EXPECT_EQ(run_with({"-M", "short,pairs,main,all"}),
            run_with({"-M", "0xf000"}));
  EXPECT_NE(shorter, run_with({"-M", "all"}));
  EXPECT_EQ(plain, run_with({"-M", "0"}));
}

struct ZhCase {
  std::vector<std::string> args;  // after -d words.txt --no-rules
  std::string input;
  std::string want;
  int status;
};

TEST_F(TavuCli, ChineseTextWithAFixtureDictionary) {
  const std::string zhongguo = "\xe4\xb8\xad\xe5\x9b\xbd";
  const std::string women = "\xe6\x88\x91\xe4\xbb\xac";
  const std::string ai = "\xe7\x88\xb1";
  const std::string hao = "\xe5\xa5\xbd";
  const std::string comma = "\xef\xbc\x8c";    // ，
  const std::string stop = "\xe3\x80\x82";     // 。
  const std::string unknown = "\xe5\xb1\xb1";  // 山, in no dictionary
  const std::string sentence =
      women + ai + zhongguo + comma + zhongguo + hao + stop;
  const ZhCase cases[] = {
      {{},
       sentence + "\r\n\r\n" + zhongguo + " " + women + "\n",
       women + " " + ai + " " + zhongguo + " " + comma + " " + zhongguo + " " +
           hao + " " + stop + "\n\n" + zhongguo + " " + women + "\n",
       0},
      // Punctuation and unknown characters dropped.
      {{"-I"},
       sentence + unknown + "\n",
       women + " " + ai + " " + zhongguo + " " + zhongguo + " " + hao + "\n",
       0},
      // Neighbouring lone characters paired.
      {{"-D"},
       women + ai + hao + zhongguo + "\n",
       women + " " + ai + " " + ai + hao + " " + hao + " " + zhongguo + "\n",
       0},
      {{"--tops", "0"},
       sentence,
       zhongguo + "\t4\t2\tns\n" + women + "\t2\t1\tr\n" + ai + "\t1\t1\tv\n" +
           hao + "\t1\t1\ta\n",
       0},
      {{"--tops", "0", "--filter", "ns"},
       sentence,
       zhongguo + "\t4\t2\tns\n",
       0},
      {{"--words", "~un"},
       sentence,
       women + "\t2\t1\tr\n" + ai + "\t1\t1\tv\n" + zhongguo + "\t4\t2\tns\n" +
           hao + "\t1\t1\ta\n",
       0},
      {{"--has", "v"}, sentence, "", 0},
      {{"--has", "nr"}, sentence, "", 1},
  };
  std::string words = write("words.txt", kZhWords);
  for (const ZhCase& c : cases) {
    SCOPED_TRACE(joined(c.args));
    std::vector<std::string> args = {"-d", words, "--no-rules"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    cli_result r = tavu(args, c.input);
    EXPECT_EQ(c.want, r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(c.status, r.status);
  }
}

// --- statistics -------------------------------------------------------------

struct StatCase {
  std::vector<std::string> args;  // {dir} is the scratch directory
  const char* input;              // standard input
  const char* want;
  int status;
};

const StatCase kStatCases[] = {
    {{"--tops", "2"},
     "apple banana apple (cherry)\n",
     "apple\t8.04719\t2\ten\nbanana\t4.4794\t1\ten\n",
     0},
    {{"--tops", "0"},
     "apple banana apple (cherry)\n",
     "apple\t8.04719\t2\ten\nbanana\t4.4794\t1\ten\ncherry\t4.4794\t1\ten\n",
     0},
    {{"--tops", "5", "--filter", "un"}, "apple (cherry)\n", "", 0},
    {{"--tops", "1", "-f", "json"},
     "apple pie\n",
     "{\"word\":\"apple\",\"weight\":4.02359,\"count\":1,\"attr\":\"en\"}\n",
     0},
    {{"--words", "en"},
     "pie apple pie\n",
     "pie\t5.49306\t2\ten\napple\t4.02359\t1\ten\n",
     0},
    {{"--words", "nr"}, "pie apple pie\n", "", 0},
    {{"--has", "en"}, "pie\n", "", 0},
    {{"--has", "nr"}, "pie\n", "", 1},
    {{"--has", "en"}, "", "", 1},
    // Several inputs: each one counted by itself and named in the output.
    {{"--tops", "1", "{dir}/one.txt", "-"},
     "pear pear\n",
     "{dir}/one.txt\tapple\t4.02359\t1\ten\nstandard "
     "input\tpear\t6.93147\t2\ten\n",
     0},
    {{"--has", "en", "{dir}/one.txt", "{dir}/empty.txt", "-"},
     "x\n",
     "{dir}/one.txt\nstandard input\n",
     0},
    {{"--has", "en", "{dir}/empty.txt", "{dir}/empty.txt"}, "", "", 1},
};

TEST_F(TavuCli, StatisticsOverEachWholeInput) {
  write("one.txt", "apple\n");
  write("empty.txt", "");
  for (const StatCase& c : kStatCases) {
    SCOPED_TRACE(c.input);
    SCOPED_TRACE(joined(c.args));
    std::vector<std::string> args = {"--no-dict", "--no-rules"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    cli_result r = tavu(args, c.input);
    EXPECT_EQ(fill(c.want, dir_.path()), r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ(c.status, r.status);
  }
}

TEST_F(TavuCli, StatisticsSeeTheWholeFileNotChunks) {
  // With chunks of two bytes every line would be counted alone.
  std::string file = write("rep.txt", "ab\nab\nab\ncd\n");
  cli_result r = tavu({"--no-dict", "--no-rules", "--tops", "1", file}, "",
                      {{"TAVU_CHUNK_BYTES", "2"}});
  EXPECT_EQ("ab\t5.1986\t3\ten\n", r.out);
  EXPECT_EQ(0, r.status);
}

}  // namespace
}  // namespace tavu_test
