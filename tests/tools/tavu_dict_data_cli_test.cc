// SPDX-License-Identifier: MIT
// tests/tools/tavu_dict_data_cli_test.cc: the tavu-dict commands that make
// dictionaries from data (train, adapt, discover) as users run them, on
// small corpora and word lists written by the tests: their main paths,
// their errors (exit 2, one message, no output file left behind), and
// dictionaries that segment the text they came from.

#include <algorithm>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/test_util.h"
#include "tests/tools/cli_fixture.h"

namespace tavu_test {
namespace {

class DictDataCli : public CliTest {
 protected:
  // A command that fails: status 2, one line on standard error holding
  // the message, nothing on standard output.
  struct error_case {
    std::vector<std::string> args;
    const char* message;
  };
  void expect_one_line_error(const error_case& c) {
    SCOPED_TRACE(c.message);
    cli_result r = dict(c.args);
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_EQ("", r.out);
  }
};

// 中国 人民 银行 中国人民银行 站 in UTF-8.
const std::string kZg = "\xe4\xb8\xad\xe5\x9b\xbd";
const std::string kRm = "\xe4\xba\xba\xe6\xb0\x91";
const std::string kYh = "\xe9\x93\xb6\xe8\xa1\x8c";
const std::string kZhan = "\xe7\xab\x99";

TEST_F(DictDataCli, TrainWritesTextAndXdb) {
  write("c.txt", kZg + "/ns " + kRm + "/n\n" + kZg + "/ns " + kYh + "\n");
  cli_result r = dict({"train", "-q", "c.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  // 中国 2 of 4 words, 3e7 in the reference corpus: 0.005 * 3e7^0.85;
  // in both documents: idf ln(2/2).
  EXPECT_EQ(kZg + " 1.134e+04 0 ns\n" + kRm + " 6290 0.6931 n\n" + kYh +
                " 6290 0.6931 @\n",
            r.out);
  // The same as an XDB file, and as a text file.
  r = dict({"train", "c.txt", "-o", "c.xdb"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("4 words read")) << r.err;
  EXPECT_EQ("", r.out);
  r = dict({"dump", "c.xdb"});
  EXPECT_NE(std::string::npos, r.out.find(kZg + " 11337.6504 0 ns\n")) << r.out;
  ASSERT_EQ(0, dict({"train", "-q", "c.txt", "-o", "c2.txt"}).status);
  EXPECT_EQ((std::vector<std::string>{"c.txt", "c.xdb", "c2.txt"}), names());
}

TEST_F(DictDataCli, TrainDocumentsAndStandardInput) {
  // Two documents separated by a blank line: 中国 in both, idf 0.
  const std::string corpus = kZg + " " + kRm + "\n" + kZg + "\n\n" + kZg +
                             "\n";
  cli_result r = dict({"train", "-q", "--documents", "blank", "-"}, corpus);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find(kZg + " 1.6e+04 0 @\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find(kRm + " 6290 0.6931 @\n"))
      << r.out;
  // Each file a document: two files, 中国 in both.
  write("a.txt", kZg + "\n" + kRm + "\n");
  write("b.txt", kZg + "\n");
  r = dict({"train", "-q", "--documents", "file", "a.txt", "b.txt"});
  EXPECT_NE(std::string::npos, r.out.find(kRm + " 8032 0.6931 @\n"))
      << r.out;
}

TEST_F(DictDataCli, TrainErrorsLeaveNoOutput) {
  write("gbk.txt", "\xd6\xd0\xb9\xfa \xc8\xcb\xc3\xf1 \xd6\xd0\n");
  write("ascii.txt", "abc def 123\n\n");
  write("empty.txt", "");
  write("ok.txt", kZg + "\n");
  const error_case kCases[] = {
      {{"train", "missing.txt", "-o", "o.xdb"}, "cannot open corpus"},
      {{"train", "gbk.txt", "-o", "o.xdb"}, "does not look like utf8"},
      {{"train", "ascii.txt", "-o", "o.txt"}, "no words to count"},
      {{"train", "empty.txt", "-o", "o.txt"}, "no words to count"},
      {{"train", "ok.txt", "--min-count", "2", "-o", "o.txt"},
       "no word is counted 2 times"},
      {{"train", "ok.txt", "--base", "nobase.xdb", "-o", "o.txt"},
       "cannot load dictionary: "},
      {{"train", "ok.txt", "--base", "ok.txt", "-o", "o.xdb", "-c", "koi8"},
       "unknown charset"},
      {{"train", "ok.txt", "--documents", "page"}, "line, blank or file"},
      {{"train", "ok.txt", "--max-entries", "3"}, "at least 16"},
      {{"train", "ok.txt", "--frobnicate"}, "unknown option"},
      {{"train"}, "at least one CORPUS"},
      {{"train", "ok.txt", "-o", "nodir/o.txt"}, "cannot create"},
  };
  for (const error_case& c : kCases) expect_one_line_error(c);
  EXPECT_EQ((std::vector<std::string>{"ascii.txt", "empty.txt", "gbk.txt",
                                      "ok.txt"}),
            names());
  // The GBK file is fine as GBK.
  cli_result r = dict({"train", "-q", "-c", "gbk", "gbk.txt"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\n\xd6\xd0\xb9\xfa 8032 0 @\n"))
      << r.out;
}

TEST_F(DictDataCli, TrainBaseKeepsItsOtherWords) {
  write("base.txt", kZg + " 5 6 ns\n" + kZhan + " 1 2 v\n");
  write("c.txt", kZg + " " + kRm + "/n\n");
  cli_result r = dict({"train", "-q", "--base", "base.txt", "c.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  // Corpus words first, with the base's attribute where untagged; then
  // the base's own words as they were.
  EXPECT_EQ(0u, r.out.find(kZg + " ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(" ns\n" + kRm + " ")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\n" + kZhan + " 1 2 v\n"))
      << r.out;
}

TEST_F(DictDataCli, TrainedDictionarySegmentsItsCorpus) {
  // The corpus joins what single characters would split; segmenting its
  // own text with the trained dictionary gives its words back.
  const std::string lines[] = {
      kZg + " " + kRm + " " + kZhan,
      kZg + kRm + kYh + " " + kZhan,
      kRm + " " + kZg + kRm + kYh,
      kZhan + " " + kZg,
  };
  std::string corpus, text, want;
  for (const std::string& l : lines) {
    corpus += l + "\n";
    std::string joined;
    for (char c : l) {
      if (c != ' ') joined += c;
    }
    text += joined + "\n";
    want += l + "\n";
  }
  write("c.txt", corpus);
  ASSERT_EQ(0, dict({"train", "-q", "c.txt", "-o", "c.xdb"}).status);
  cli_result r = tavu({"-d", "c.xdb", "--no-rules", "--quiet"}, text);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(want, r.out);
}

TEST_F(DictDataCli, AdaptFitsAWordStandard) {
  // The dictionary joins 中国人民银行; the standard writes 中国 人民 银行
  // and knows 站.
  write("d.txt", kZg + kRm + kYh + " 3 4 nt\n" + kZg + " 2 3 ns\n" + kRm +
                     " 2 3 n\n" + kYh + " 1 3 n\n");
  write("list.txt", kZg + "\n" + kRm + " 12 n\n" + kYh + "\n" + kZhan +
                        "\nabc\n");
  cli_result r = dict({"adapt", "--words", "list.txt", "d.txt", "-o", "a.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("3 entries kept, 1 removed (made of shorter list "
                       "words), 1 list words added, 1 list words left out"))
      << r.err;
  r = dict({"adapt", "-q", "-w", "list.txt", "d.txt"});
  EXPECT_EQ("", r.err);
  // The added word's tf: 1 by default; with --new-tf median, the median
  // of the one-character entries, none here, so the tf of a count of one.
  const std::string want = kZg + " 2 3 ns\n" + kRm + " 2 3 n\n" + kYh +
                           " 1 3 n\n" + kZhan + " 1 3 @\n";
  EXPECT_EQ(want, r.out);
  r = dict({"adapt", "-q", "-w", "list.txt", "--new-tf", "median", "d.txt"});
  EXPECT_EQ(kZg + " 2 3 ns\n" + kRm + " 2 3 n\n" + kYh + " 1 3 n\n" + kZhan +
                " 0.005 3 @\n",
            r.out);
  // As XDB, segmenting the joined text the standard's way.
  ASSERT_EQ(0, dict({"adapt", "-q", "-w", "list.txt", "d.txt", "-o",
                     "a.xdb"}).status);
  r = tavu({"-d", "a.xdb", "--no-rules", "--quiet"}, kZg + kRm + kYh + "\n");
  EXPECT_EQ(kZg + " " + kRm + " " + kYh + "\n", r.out);
}

TEST_F(DictDataCli, AdaptSplitsNumbersWithoutAList) {
  // 一个 m, 个 q, 十分 m (分 v): the first goes, the adverb stays.
  write("d.txt",
        "\xe4\xb8\x80\xe4\xb8\xaa 3 4 m\n\xe4\xb8\xaa 2 3 q\n"
        "\xe5\x8d\x81\xe5\x88\x86 2 3 m\n\xe5\x88\x86 2 3 v\n");
  cli_result r = dict({"adapt", "--split-numbers", "d.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("\xe4\xb8\xaa 2 3 q\n\xe5\x88\x86 2 3 v\n"
            "\xe5\x8d\x81\xe5\x88\x86 2 3 m\n",
            r.out);
  EXPECT_NE(std::string::npos,
            r.err.find("1 entries of a number and its classifier removed"))
      << r.err;
}

TEST_F(DictDataCli, AdaptErrorsLeaveNoOutput) {
  write("d.txt", kZg + " 2 3 ns\n");
  write("list.txt", kZg + "\n");
  write("gbk.txt", "\xd6\xd0\n\xb9\xfa\n");
  write("blank.txt", "\n  \n");
  const error_case kCases[] = {
      {{"adapt", "-w", "missing.txt", "d.txt", "-o", "o.txt"},
       "cannot open word list"},
      {{"adapt", "-w", "list.txt", "missing.xdb", "-o", "o.txt"},
       "cannot load dictionary: "},
      {{"adapt", "-w", "gbk.txt", "d.txt", "-o", "o.txt"},
       "does not look like utf8"},
      {{"adapt", "-w", "blank.txt", "d.txt", "-o", "o.txt"}, "holds no words"},
      {{"adapt", "-w", "list.txt", "list.xdb", "-o", "o.xdb"},
       "cannot load dictionary"},
      {{"adapt", "d.txt"}, "wants --words LIST and one DICT"},
      {{"adapt", "-w", "list.txt", "d.txt", "--new-tf", "-1"},
       "positive number"},
      {{"adapt", "-w", "list.txt", "d.txt", "--min-cohesion", "x"},
       "wants a number"},
  };
  write("list.xdb", "not an xdb");
  for (const error_case& c : kCases) expect_one_line_error(c);
  EXPECT_EQ((std::vector<std::string>{"blank.txt", "d.txt", "gbk.txt",
                                      "list.txt", "list.xdb"}),
            names());
}

// Lines "X 小红书 Y，Z": the word among ten context characters.
std::string discover_text() {
  const char* const ctx[] = {"\xe6\x88\x91", "\xe4\xbd\xa0", "\xe4\xbb\x96",
                             "\xe5\xa5\xb9", "\xe7\x9c\x8b", "\xe7\x94\xa8",
                             "\xe5\x9c\xa8", "\xe6\x9d\xa5", "\xe5\x8e\xbb",
                             "\xe5\x90\x83"};
  std::string text;
  for (int i = 0; i < 30; ++i) {
    text += std::string(ctx[i % 10]) + "\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6" +
            ctx[(i * 7 + 3) % 10] + "\xef\xbc\x8c" + ctx[(i * 3) % 10] +
            "\r\n";
  }
  return text;
}

TEST_F(DictDataCli, DiscoverRanksNewWords) {
  write("t.txt", discover_text());
  cli_result r = dict({"discover", "-q", "--top", "1", "t.txt"});
  ASSERT_EQ(0, r.status) << r.err;
  // word tf idf attr count: 30 times in 180 characters (taken as 120
  // words), once a line.
  EXPECT_EQ("\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6 6290 0 nz 30\n", r.out);
  // A known word is left out; the output builds as a dictionary.
  write("known.txt", "\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6\n");
  r = dict({"discover", "-q", "-d", "known.txt", "t.txt"});
  EXPECT_EQ(std::string::npos,
            r.out.find("\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6 ")) << r.out;
  ASSERT_EQ(0, dict({"discover", "t.txt", "-o", "d.xdb"}).status);
  r = tavu({"-d", "d.xdb", "--no-rules", "--quiet"},
           "\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6\n");
  EXPECT_EQ("\xe5\xb0\x8f\xe7\xba\xa2\xe4\xb9\xa6\n", r.out);
}

TEST_F(DictDataCli, DiscoverErrorsLeaveNoOutput) {
  write("t.txt", discover_text());
  write("latin.txt", "only latin text here\n");
  write("empty.txt", "");
  const error_case kCases[] = {
      {{"discover", "missing.txt", "-o", "o.txt"}, "cannot open text"},
      {{"discover", "latin.txt", "-o", "o.txt"}, "no Chinese characters"},
      {{"discover", "empty.txt", "-o", "o.txt"}, "no Chinese characters"},
      {{"discover", "-c", "gbk", "t.txt", "-o", "o.txt"},
       "does not look like gbk"},
      {{"discover", "--min-count", "99", "t.txt", "-o", "o.txt"},
       "no candidate passes"},
      {{"discover", "-d", "missing.xdb", "t.txt", "-o", "o.txt"},
       "cannot load dictionary: "},
      {{"discover", "--top", "0", "t.txt"}, "at least 1"},
      {{"discover"}, "at least one TEXT"},
  };
  for (const error_case& c : kCases) expect_one_line_error(c);
  EXPECT_EQ((std::vector<std::string>{"empty.txt", "latin.txt", "t.txt"}),
            names());
}

}  // namespace
}  // namespace tavu_test
