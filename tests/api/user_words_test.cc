// SPDX-License-Identifier: MIT
// tests/api/user_words_test.cc: words added and deleted at run time
// through tavu_ext.h: what the segmentation and tavu_find_word see, the
// words below a deletion, forks before and after changes, dictionaries
// added on top, and the calls' errors.
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tavu_ext.h"
#include "tests/test_util.h"

namespace tavu_test {
namespace {

// 中国 中国人 人民 银行 (UTF-8), and a dictionary of them.
const std::string kZg = "\xe4\xb8\xad\xe5\x9b\xbd";
const std::string kZgr = kZg + "\xe4\xba\xba";
const std::string kRm = "\xe4\xba\xba\xe6\xb0\x91";
const std::string kYh = "\xe9\x93\xb6\xe8\xa1\x8c";

class UserWords : public ::testing::Test {
 protected:
  UserWords() {
    set_env(kTempDirEnv, dir_.path());
    const std::string path = dir_.write(
        "d.txt", kZg + " 2 3 ns\n" + kZgr + " 1 3 n\n" + kRm + " 2 3 n\n");
    h_ = make_handle("utf8");
    EXPECT_EQ(0, tavu_add_dict(h_.get(), path.c_str(), DICT_TEXT));
  }
  ~UserWords() override { unset_env(kTempDirEnv); }

  int add(tavu_handle* h, const std::string& w, float tf = 5,
          const char* attr = "nz") {
    return tavu_add_word(h, w.data(), static_cast<int>(w.size()), tf, 2,
                         attr);
  }
  int del(tavu_handle* h, const std::string& w) {
    return tavu_del_word(h, w.data(), static_cast<int>(w.size()));
  }
  // "tf/attr" of the word, or "-" when it is no word.
  std::string find(tavu_handle* h, const std::string& w) {
    float tf = 0;
    float idf = 0;
    char attr[3] = {'x', 'x', 'x'};
    const int r =
        tavu_find_word(h, w.data(), static_cast<int>(w.size()), &tf, &idf,
                       attr);
    if (r != 1) return r == 0 ? "-" : "error";
    char out[64];
    std::snprintf(out, sizeof out, "%g/%s", static_cast<double>(tf), attr);
    return out;
  }

  scratch_dir dir_;
  handle_ptr h_;
};

TEST_F(UserWords, AddedAndDeletedWordsChangeTheCut) {
  const std::string text = kZgr + kRm + kYh;
  EXPECT_EQ(kZgr + "/n " + kRm + "/n " +
                "\xe9\x93\xb6/un \xe8\xa1\x8c/un",
            all_words_attr(h_.get(), text));
  // A new word, and a longer one that begins with a dictionary word.
  ASSERT_EQ(0, add(h_.get(), kYh));
  ASSERT_EQ(0, add(h_.get(), kRm + kYh, 50, "nt"));
  EXPECT_EQ(kZgr + "/n " + kRm + kYh + "/nt", all_words_attr(h_.get(), text));
  // A deleted dictionary word is no word; the longer 中国人 it begins is
  // still found.
  ASSERT_EQ(0, del(h_.get(), kZg));
  EXPECT_EQ("-", find(h_.get(), kZg));
  EXPECT_EQ("1/n", find(h_.get(), kZgr));
  EXPECT_EQ("\xe4\xb8\xad/un \xe5\x9b\xbd/un",
            all_words_attr(h_.get(), kZg));
  EXPECT_EQ(kZgr + "/n", all_words_attr(h_.get(), kZgr));
  // Deleting an added word, and deleting the word another word begins.
  ASSERT_EQ(0, del(h_.get(), kRm + kYh));
  ASSERT_EQ(0, del(h_.get(), kZgr));
  EXPECT_EQ("-", find(h_.get(), kZgr));
  EXPECT_EQ("\xe4\xb8\xad/un \xe5\x9b\xbd/un " + kRm + "/n " + kYh + "/nz",
            all_words_attr(h_.get(), kZg + kRm + kYh));
  // Added again: back, with the new values.
  ASSERT_EQ(0, add(h_.get(), kZg, 7, "ns"));
  EXPECT_EQ("7/ns", find(h_.get(), kZg));
  // A word deleted that no layer has changes nothing else.
  ASSERT_EQ(0, del(h_.get(), "\xe7\xab\x99"));
  EXPECT_EQ("2/n", find(h_.get(), kRm));
}

TEST_F(UserWords, SingleCharactersAndRememberedAnswers) {
  // The engine remembers characters' answers between runs; a change to a
  // character must show in the next run.
  const std::string zhan = "\xe7\xab\x99";  // 站
  EXPECT_EQ(zhan + "/un", all_words_attr(h_.get(), zhan));
  ASSERT_EQ(0, add(h_.get(), zhan, 3, "v"));
  EXPECT_EQ(zhan + "/v", all_words_attr(h_.get(), zhan));
  ASSERT_EQ(0, tavu_add_word(h_.get(), zhan.c_str(), -1, 3, 2, nullptr));
  EXPECT_EQ(zhan + "/@", all_words_attr(h_.get(), zhan));
  ASSERT_EQ(0, del(h_.get(), zhan));
  EXPECT_EQ(zhan + "/un", all_words_attr(h_.get(), zhan));
}

TEST_F(UserWords, ForksKeepTheWordsTheyWereMadeWith) {
  ASSERT_EQ(0, add(h_.get(), kYh));
  handle_ptr fork(tavu_fork(h_.get()));
  ASSERT_NE(nullptr, fork);
  EXPECT_EQ("5/nz", find(fork.get(), kYh));
  // Changes after the fork stay with the handle that makes them.
  ASSERT_EQ(0, del(h_.get(), kYh));
  ASSERT_EQ(0, add(h_.get(), kZg + kYh));
  ASSERT_EQ(0, del(fork.get(), kRm));
  EXPECT_EQ("-", find(h_.get(), kYh));
  EXPECT_EQ("5/nz", find(fork.get(), kYh));
  EXPECT_EQ("-", find(fork.get(), kZg + kYh));
  EXPECT_EQ("5/nz", find(h_.get(), kZg + kYh));
  EXPECT_EQ("2/n", find(h_.get(), kRm));
  EXPECT_EQ("-", find(fork.get(), kRm));
  // A fork of a fork, and the source freed first.
  handle_ptr second(tavu_fork(fork.get()));
  h_.reset();
  fork.reset();
  EXPECT_EQ("5/nz", find(second.get(), kYh));
  EXPECT_EQ("-", find(second.get(), kRm));
  EXPECT_EQ("2/ns", find(second.get(), kZg));
}

TEST_F(UserWords, ForksInThreadsWhileTheSourceChanges) {
  // Each fork segments in a thread of its own while the source keeps
  // changing the words the forks were made with: every fork keeps its
  // snapshot (and ThreadSanitizer sees no race on the shared layers).
  ASSERT_EQ(0, add(h_.get(), kYh));
  const std::string text = kZg + kRm + kYh;
  const std::string want = all_words_attr(h_.get(), text);
  std::vector<handle_ptr> forks;
  for (int i = 0; i < 8; ++i) forks.emplace_back(tavu_fork(h_.get()));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (handle_ptr& f : forks) {
    tavu_handle* fh = f.get();
    threads.emplace_back([fh, &text, &want, &wrong] {
      for (int round = 0; round < 200; ++round) {
        if (all_words_attr(fh, text) != want) ++wrong;
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    EXPECT_EQ(0, round % 2 ? del(h_.get(), kYh) : add(h_.get(), kZg + kRm));
    if (round % 50 == 0) {
      handle_ptr more(tavu_fork(h_.get()));  // and one freed at once
    }
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}

TEST_F(UserWords, DictionariesAddedLaterComeFirst) {
  ASSERT_EQ(0, del(h_.get(), kRm));
  const std::string path = dir_.write("top.txt", kRm + " 9 1 vn\n");
  ASSERT_EQ(0, tavu_add_dict(h_.get(), path.c_str(), DICT_TEXT));
  EXPECT_EQ("9/vn", find(h_.get(), kRm));
  // A change now goes on top of that dictionary.
  ASSERT_EQ(0, del(h_.get(), kRm));
  EXPECT_EQ("-", find(h_.get(), kRm));
  ASSERT_EQ(0, add(h_.get(), kYh));
  EXPECT_EQ("5/nz", find(h_.get(), kYh));
  // Replacing the dictionaries drops the words too.
  ASSERT_EQ(0, tavu_set_dict(h_.get(), path.c_str(), DICT_TEXT));
  EXPECT_EQ("9/vn", find(h_.get(), kRm));
  EXPECT_EQ("-", find(h_.get(), kYh));
}

TEST_F(UserWords, WordsWithoutADictionaryAndInOtherCharsets) {
  handle_ptr bare = make_handle("utf8");
  ASSERT_EQ(0, add(bare.get(), kZgr));
  EXPECT_EQ(kZgr + "/nz", all_words_attr(bare.get(), kZgr));
  // GBK 中国人 D6D0 B9FA C8CB: its prefix is by GBK characters.
  handle_ptr gbk = make_handle("gbk");
  const std::string zgr = "\xd6\xd0\xb9\xfa\xc8\xcb";
  ASSERT_EQ(0, add(gbk.get(), zgr));
  EXPECT_EQ(zgr + "/nz", all_words_attr(gbk.get(), zgr));
}

TEST_F(UserWords, BadCallsChangeNothing) {
  const std::string long_word(241, 'x');
  struct Case {
    const char* why;
    int got;
  };
  const float nan = std::nanf("");
  const Case kCases[] = {
      {"null handle", tavu_add_word(nullptr, "x", 1, 1, 1, "n")},
      {"null word", tavu_add_word(h_.get(), nullptr, 1, 1, 1, "n")},
      {"empty word", tavu_add_word(h_.get(), "x", 0, 1, 1, "n")},
      {"too long", tavu_add_word(h_.get(), long_word.c_str(), -1, 1, 1, "n")},
      {"tf not a number", tavu_add_word(h_.get(), "x", 1, nan, 1, "n")},
      {"idf infinite", tavu_add_word(h_.get(), "x", 1, 1, INFINITY, "n")},
      {"delete, null handle", tavu_del_word(nullptr, "x", 1)},
      {"delete, empty", tavu_del_word(h_.get(), "", -1)},
      {"find, null handle", tavu_find_word(nullptr, "x", 1, nullptr, nullptr,
                                           nullptr)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(-1, c.got);
  }
  EXPECT_EQ("2/ns", find(h_.get(), kZg));
  EXPECT_EQ(0, tavu_find_word(h_.get(), "x", 1, nullptr, nullptr, nullptr));
}

TEST_F(UserWords, WordsThatCanNeverBeOneTokenAreRefusedWithTheReason) {
  struct Case {
    std::string word;
    bool taken;     // 0 added, else refused
    const char* why;  // in the status message when refused
  };
  const Case kCases[] = {
      {"Louis Vuitton", false, "blanks and marks"},
      {"5w-30", false, "blanks and marks"},
      {"*ST" + kZg, false, "ends at a blank or a mark"},
      {kZg + " " + kRm, false, "ends at a blank or a mark"},
      {"abc" + kZg, false, "one or two at a time"},
      // 研 cut short by a zero byte, a lone lead byte, one cut off at the end.
      {std::string("\xe7\xa0\0", 3) + "\xe7\xa9\xb6", false, "cut short"},
      {"\xe7\xa0" + kZg, false, "cut short"},
      {kZg + "\xe7", false, "cut short"},
      {kZg + "abc", false, "one or two at a time"},
      // Pieces of one or two letters or digits join Chinese text.
      {"T" + kZg, true, ""},
      {"ab" + kZg, true, ""},
      {kZg + "5G" + kRm, true, ""},
      // Letters and digits alone: a run the driver makes a token of.
      {"iPhone15", true, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    tavu_clear_status(h_.get());
    EXPECT_EQ(c.taken ? 0 : -1, add(h_.get(), c.word));
    if (c.taken) {
      EXPECT_EQ("5/nz", find(h_.get(), c.word));
      continue;
    }
    EXPECT_EQ(TAVU_STATUS_BAD_ARGUMENT, tavu_status(h_.get()));
    EXPECT_NE(nullptr, std::strstr(tavu_status_message(h_.get()), c.why))
        << tavu_status_message(h_.get());
    EXPECT_EQ("-", find(h_.get(), c.word));
  }
  // A taken word with letters is cut as one token.
  const std::string text = "x" + kZg + "5G" + kRm + "y";
  EXPECT_EQ("x " + kZg + "5G" + kRm + " y", all_words(h_.get(), text));
}

}  // namespace
}  // namespace tavu_test
