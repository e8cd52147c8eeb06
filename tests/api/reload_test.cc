// SPDX-License-Identifier: MIT
// Tests of dictionaries read again: tavu_reload, the check at
// tavu_send_text, forks made before a change, run-time words kept.
#include <gtest/gtest.h>

#include <string>

#include "tavu_ext.h"
#include "tests/test_util.h"

namespace {

using tavu_test::all_words;
using tavu_test::handle_ptr;
using tavu_test::make_handle;
using tavu_test::scratch_dir;

class Reload : public testing::Test {
 protected:
  // A handle over the word list words.txt (rewritten by the test).
  handle_ptr make(const std::string& words) {
    path_ = dir_.write("words.txt", words);
    handle_ptr h = make_handle("utf8");
    EXPECT_EQ(0, tavu_add_dict(h.get(), path_.c_str(), DICT_TEXT));
    return h;
  }
  void rewrite(const std::string& words) { dir_.write("words.txt", words); }

  scratch_dir dir_;
  tavu_test::scoped_env tmpdir_{tavu_test::kTempDirEnv, dir_.path()};
  std::string path_;
};

TEST_F(Reload, ReadsTheFilesAgainOnlyWhenAsked) {
  handle_ptr h = make("甲乙 1 5 n\n");
  EXPECT_EQ("甲乙 丙", all_words(h.get(), "甲乙丙"));
  rewrite("甲乙 1 5 n\n甲乙丙 1 6 n\n");
  // Without the check the words stay those read before.
  EXPECT_EQ("甲乙 丙", all_words(h.get(), "甲乙丙"));
  ASSERT_EQ(0, tavu_reload(h.get()));
  EXPECT_EQ("甲乙丙", all_words(h.get(), "甲乙丙"));
}

TEST_F(Reload, TheCheckAtSendTextAndForksMadeBefore) {
  handle_ptr h = make("甲乙 1 5 n\n");
  tavu_set_reload_check(h.get(), 1);
  handle_ptr early(tavu_fork(h.get()));
  EXPECT_EQ("甲乙 丙", all_words(early.get(), "甲乙丙"));
  rewrite("甲乙 1 5 n\n甲乙丙 1 6 n\n");
  EXPECT_EQ("甲乙丙", all_words(h.get(), "甲乙丙"));
  // The fork sees the new words at its next text, also once its source is
  // gone; the old layers went with the last handle that held them.
  h.reset();
  EXPECT_EQ("甲乙丙", all_words(early.get(), "甲乙丙"));
  tavu_set_reload_check(early.get(), 0);
  rewrite("丙丁 1 5 n\n");
  EXPECT_EQ("甲乙丙", all_words(early.get(), "甲乙丙"));
}

TEST_F(Reload, RunTimeWordsKeepTheirPlaceAmongTheDictionaries) {
  handle_ptr h = make("甲乙 1 5 n\n乙丙 1 5 n\n");
  ASSERT_EQ(0, tavu_add_word(h.get(), "丙丁", -1, 1, 5, "n"));
  ASSERT_EQ(0, tavu_del_word(h.get(), "乙丙", -1));
  // A dictionary added after the words is asked before them.
  std::string top = dir_.write("top.txt", "丁戊 1 5 n\n");
  ASSERT_EQ(0, tavu_add_dict(h.get(), top.c_str(), DICT_TEXT));
  const std::string before = all_words(h.get(), "乙丙丁戊甲乙");
  rewrite("甲乙 1 5 n\n乙丙 1 5 n\n戊甲 1 9 n\n");
  ASSERT_EQ(0, tavu_reload(h.get()));
  EXPECT_EQ(1, tavu_find_word(h.get(), "丙丁", -1, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, tavu_find_word(h.get(), "乙丙", -1, nullptr, nullptr, nullptr));
  EXPECT_EQ(1, tavu_find_word(h.get(), "戊甲", -1, nullptr, nullptr, nullptr));
  EXPECT_EQ(1, tavu_find_word(h.get(), "丁戊", -1, nullptr, nullptr, nullptr));
  EXPECT_NE(before, all_words(h.get(), "乙丙丁戊甲乙"));
}

TEST_F(Reload, AFileThatCannotBeReadKeepsTheOldWords) {
  handle_ptr h = make("甲乙丙 1 6 n\n");
  std::remove(path_.c_str());
  EXPECT_EQ(-1, tavu_reload(h.get()));
  EXPECT_EQ(TAVU_STATUS_NOT_FOUND, tavu_status(h.get()));
  EXPECT_EQ("甲乙丙", all_words(h.get(), "甲乙丙"));
  // With the check on, tavu_send_text reports it and goes on.
  tavu_set_reload_check(h.get(), 1);
  EXPECT_EQ("甲乙丙", all_words(h.get(), "甲乙丙"));
  EXPECT_EQ(TAVU_STATUS_NOT_FOUND, tavu_status(h.get()));
  EXPECT_EQ(-1, tavu_reload(nullptr));
}

TEST_F(Reload, RulesAreReadAgainToo) {
  handle_ptr h = make("甲乙 1 5 n\n");
  std::string rules = dir_.write(
      "r.ini", "[surname]\n:type = prefix\n:znum = 2\n:attr = nr\n丁\n");
  tavu_set_rule(h.get(), rules.c_str());
  EXPECT_EQ("丁丙戊", all_words(h.get(), "丁丙戊"));
  dir_.write("r.ini", "[surname]\n:type = prefix\n:znum = 2\n:attr = nr\n戊\n");
  ASSERT_EQ(0, tavu_reload(h.get()));
  EXPECT_EQ("丁 丙 戊", all_words(h.get(), "丁丙戊"));
}

}  // namespace
