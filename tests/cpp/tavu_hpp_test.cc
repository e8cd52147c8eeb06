// SPDX-License-Identifier: MIT
// tests/cpp/tavu_hpp_test.cc: the C++ interface (include/tavu.hpp) as a
// program that links libtavu uses it: every class and function of the
// header, over small word lists and rule files written by the test.
#include "tavu.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"

namespace {

// A scratch directory, also the TMPDIR where text dictionaries are cached.
class TavuHpp : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavu-hpp-XXXXXX";
    // mkdtemp fills in the X characters in place, so the template has to be a writable array, and
    // dir_ can only be taken from it afterwards.
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    // Must come before the first dictionary is loaded, so that its cache lands in the directory
    // TearDown deletes. The final 1 overwrites the value an earlier test left in the environment.
    setenv("TMPDIR", dir_.c_str(), 1);
    // The third column comes back as the weight of a token: the 4 of 中国人民 is what the range test
    // expects as 4.0. 爱好 is left out on purpose, as later tests depend on it being unknown.
    words_ = write("words.txt",
                   "中国 0.01 2 ns\n人民 0.01 2 n\n中国人民 0.01 4 nt\n"
                   "我们 0.01 2 r\n爱 0.01 1 v\n好 0.01 1 a\n");
    // One special word is enough to show that rules are in use: C++ then comes out as the single
    // token C++/nz.
    rules_ = write("rules.ini", "[special]\nC++\n");
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }

  // Writes the bytes unchanged, which the GBK list needs, and truncates a file of the same name,
  // which the reload test uses to replace words.txt. Returns the full path.
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }

  // A segmenter with the fixture words and rules.
  tavu::segmenter loaded() {
    // Uses the throwing calls, so a fixture file that fails to load ends the test here and not in
    // a later comparison.
    tavu::segmenter seg("utf8");
    seg.add_dict(words_, tavu::dict_text);
    seg.set_rules(rules_);
    return seg;
  }

  // Renders tokens as word/attr separated by single spaces, such as "我们/r 爱/v". The words are
  // views, so the text or the range behind them must still be alive during the call.
  static std::string joined(const std::vector<tavu::token>& tokens) {
    std::string s;
    for (const tavu::token& t : tokens) {
      s += (s.empty() ? "" : " ") + std::string(t.word) + "/" + t.attr;
    }
    return s;
  }

  std::string dir_;
  std::string words_;
  std::string rules_;
};

static_assert(!std::is_copy_constructible_v<tavu::segmenter>,
              "a segmenter owns its handle");
static_assert(std::is_nothrow_move_constructible_v<tavu::segmenter>, "");
// Input iterators promise a single pass only; code that wants the tokens again has to call begin()
// on the range again.
static_assert(std::is_same_v<std::iterator_traits<
                                 tavu::token_range::iterator>::iterator_category,
                             std::input_iterator_tag>,
              "");

TEST_F(TavuHpp, RangeForGivesWordViewsOffsetsWeightsAttributes) {
  tavu::segmenter seg = loaded();
  const std::string text = "我们爱中国人民。C++";
  std::vector<tavu::token> got;
  // Copying a token copies only the view of its word. The copies stay usable after the loop
  // because text is a named string that outlives them.
  for (const tavu::token& t : seg.cut(text)) got.push_back(t);
  // Fatal, because the checks below index got[2] and got[3].
  ASSERT_EQ(5u, got.size());
  EXPECT_EQ("我们/r 爱/v 中国人民/nt 。/un C++/nz", joined(got));
  // The words are views into the text itself, at their offsets.
  EXPECT_EQ(text.data() + 9, got[2].word.data());
  // Offsets count bytes, not characters: 我们 takes 6 bytes in UTF-8 and 爱 takes 3, so 中国人民 starts
  // at 9.
  EXPECT_EQ(9u, got[2].offset);
  EXPECT_FLOAT_EQ(4.0f, got[2].weight);
  EXPECT_EQ(0.0f, got[3].weight);
  // A range starts over at each begin(); to_vector and the bulk copy give
  // the same tokens.
  tavu::token_range range = seg.cut(text);
  EXPECT_EQ(joined(got), joined(range.to_vector()));
  // The same call as before on the same range; it would come back empty or short if the first pass
  // had used the range up.
  EXPECT_EQ(joined(got), joined(range.to_vector()));
  EXPECT_EQ(joined(got), joined(seg.tokens(text)));
  EXPECT_TRUE(seg.cut("").begin() == seg.cut("").end());
  EXPECT_TRUE(seg.tokens("").empty());
}

TEST_F(TavuHpp, BulkTokensMatchTheRangeOverManyBatches) {
  tavu::segmenter seg = loaded();
  std::string text;
  // Every seventh round, starting with the first, adds the line with punctuation and C++, 429 of
  // the 3000. Known words, special words, spaces and line ends thus fall at shifting places in the
  // batches.
  for (int i = 0; i < 3000; ++i) text += i % 7 ? "我们爱中国 " : "人民，C++\n";
  std::vector<tavu::token> ranged = seg.cut(text).to_vector();
  std::vector<tavu::token> bulk = seg.tokens(text);
  ASSERT_GT(ranged.size(), 3000u);
  // Fatal, since the loop indexes both vectors by the same i.
  ASSERT_EQ(ranged.size(), bulk.size());
  for (size_t i = 0; i < ranged.size(); ++i) {
    EXPECT_EQ(ranged[i].offset, bulk[i].offset);
    EXPECT_EQ(ranged[i].word, bulk[i].word);
    EXPECT_EQ(ranged[i].attr, bulk[i].attr);
    // Exact comparison is intended: both paths should hand over the same float, not one computed
    // differently.
    EXPECT_EQ(ranged[i].weight, bulk[i].weight);
  }
}

TEST_F(TavuHpp, ModesAndIndexMode) {
  tavu::segmenter seg = loaded();
  const std::string text = "我们爱中国人民。";
  // Ignoring drops the 。 token, which is back in the next expectation once the setting is off.
  seg.set_ignore(true);
  EXPECT_EQ("我们/r 爱/v 中国人民/nt", joined(seg.cut(text).to_vector()));
  seg.set_ignore(false);
  // The long word is kept and its shorter parts follow it, so tokens overlap and their offsets no
  // longer only move forward.
  seg.set_multi(tavu::split_short);
  EXPECT_EQ("我们/r 爱/v 中国人民/nt 中国/ns 人民/n 。/un",
            joined(seg.cut(text).to_vector()));
  // Splitting is switched off first, so the parts seen next can only come from cut_for_index
  // itself.
  seg.set_multi(tavu::split_none);
  EXPECT_EQ("我们/r 爱/v 中国人民/nt 中国/ns 人民/n 。/un",
            joined(seg.cut_for_index(text).to_vector()));
  EXPECT_EQ(joined(seg.cut_for_index(text).to_vector()),
            joined(seg.tokens(text, true)));
  // 爱好 is not in the word list. With duality on, the neighbouring single characters 爱 and 好 also
  // give the pair 爱好, placed between them.
  seg.set_duality(true);
  seg.set_debug(true);
  EXPECT_EQ("我们/r 爱/v 爱好/a 好/a 中国/ns",
            joined(seg.cut("我们爱好中国").to_vector()));
  seg.set_duality(false);
  // Web tokens, on by the handle's choice or by the rule file's.
  seg.set_web(true);
  seg.set_new_words(false);
  EXPECT_EQ("https://example.com/a/ur",
            joined(seg.cut("https://example.com/a").to_vector()));
  // The fixture's rule file has no web setting, so handing the choice back to it ends the
  // single-token result. The check asks only for a different result, not for one particular cut.
  seg.web_from_rules();
  seg.new_words_from_rules();
  EXPECT_NE("https://example.com/a/ur",
            joined(seg.cut("https://example.com/a").to_vector()));
}

TEST_F(TavuHpp, StatisticsAsVectors) {
  tavu::segmenter seg = loaded();
  const std::string text = "中国人民爱中国，中国爱人民，中国";
  std::vector<tavu::word_stat> tops = seg.tops(text, 2);
  ASSERT_EQ(2u, tops.size());
  EXPECT_EQ("中国", tops[0].word);
  // 中国 occurs three times on its own, with weight 2 each: 3 x 2 = 6. The one inside 中国人民 is not
  // counted, and that word ranks second with 1 x 4 = 4.
  EXPECT_FLOAT_EQ(6.0f, tops[0].weight);
  EXPECT_EQ(3u, tops[0].occurrences);
  EXPECT_EQ("ns", tops[0].attr);
  EXPECT_EQ("中国人民", tops[1].word);
  // Without a limit, the four distinct words are 中国, 中国人民, 爱 and 人民; the commas are not among
  // them.
  EXPECT_EQ(4u, seg.tops(text).size());
  // The attribute must match in full: with "n", neither 中国 (ns) nor 中国人民 (nt) is returned, though
  // both weigh more than 人民.
  EXPECT_EQ("人民", seg.tops(text, 0, "n").at(0).word);
  // A leading ~ turns the filter round, so everything but un is listed. 爱 comes second here
  // although 中国 weighs more: the list follows the text, not the weight.
  std::vector<tavu::word_stat> words = seg.words(text, "~un");
  ASSERT_EQ(4u, words.size());
  EXPECT_EQ("中国人民", words[0].word);
  EXPECT_EQ("v", words[1].attr);
  EXPECT_TRUE(seg.has_word(text, "nt"));
  EXPECT_FALSE(seg.has_word(text, "nr"));
  EXPECT_FALSE(seg.has_word(text, ""));  // no filter, as in C
  // The statistics leave no text behind in the handle.
  EXPECT_EQ(nullptr, tavu_get_result(seg.get()));
}

TEST_F(TavuHpp, ForksShareDictionariesAndMovesKeepTheHandle) {
  tavu::segmenter fork = loaded().fork();  // the source is gone at once
  EXPECT_EQ("中国人民/nt", joined(fork.cut("中国人民").to_vector()));
  EXPECT_GT(fork.rule_count(), 0);
  // Kept as a plain pointer to show that both kinds of move pass on the same handle and do not
  // make a new one.
  tavu_handle* h = fork.get();
  tavu::segmenter moved(std::move(fork));
  EXPECT_EQ(h, moved.get());
  EXPECT_EQ(nullptr, fork.get());
  // Starts with a handle of its own, so the assignment below is tested on a target that already
  // holds something.
  tavu::segmenter other("gbk");
  other = std::move(moved);
  EXPECT_EQ(h, other.get());
  // The C handle reaches the functions not wrapped.
  tavu_set_multi(other.get(), SPLIT_SHORT);
  // 中国人民 and its parts 中国 and 人民 make three, which shows that the setting made through the C
  // function took effect.
  EXPECT_EQ(3u, other.cut("中国人民").to_vector().size());
}

// auto& binds to the tokens of a range; a range from a temporary
// segmenter or string keeps what it needs; a moved-from segmenter says so.
TEST_F(TavuHpp, RangesOwnTheirTemporariesAndMovedFromSegmentersSaySo) {
  const std::string want = "我们/r 爱/v 中国人民/nt";
  tavu::segmenter seg = loaded();
  std::vector<tavu::token> got;
  // A non-const auto& compiles only if dereferencing the iterator gives an lvalue; returning
  // tokens by value would break this loop.
  for (auto& t : seg.cut("我们爱中国人民")) got.push_back(t);
  EXPECT_EQ(want, joined(got));

  // The segmenter and the string die at the end of the range's
  // expression; the range holds them (ASan builds catch a dangling one).
  got.clear();
  for (const auto& t : loaded().cut(std::string("我们爱中国人民"))) {
    // The word is stored as an empty view because the range owning the text is destroyed after the
    // loop. The real word is compared inside the loop, while it is still valid.
    got.push_back({std::string_view(), t.offset, t.weight, t.attr});
    EXPECT_EQ(t.word, std::string("我们爱中国人民").substr(t.offset,
                                                      t.word.size()));
  }
  EXPECT_EQ(3u, got.size());
  tavu::token_range kept = loaded().cut_for_index("中国人民");
  EXPECT_EQ("中国人民/nt 中国/ns 人民/n", joined(kept.to_vector()));

  tavu::segmenter moved = std::move(seg);
  EXPECT_FALSE(seg);
  const std::string said =
      "tavu: this segmenter was moved from (or could not be made)";
  try {
    seg.cut("我们");
    ADD_FAILURE() << "no exception";
  } catch (const tavu::error& e) {
    EXPECT_EQ(said, std::string(e.what()));
  }
  EXPECT_THROW(seg.add_dict(words_, tavu::dict_text), tavu::error);
  EXPECT_THROW(seg.tops("我们"), tavu::error);
  // The try_ functions return false where the others throw, and last_error gives the same message
  // even though no handle is left to ask.
  EXPECT_FALSE(seg.try_add_dict(words_, tavu::dict_text));
  EXPECT_EQ(said, seg.last_error());
  EXPECT_FALSE(seg.try_set_rules(rules_));
  EXPECT_EQ(want, joined(moved.cut("我们爱中国人民").to_vector()));
}

TEST_F(TavuHpp, StatisticsCountInFull) {
  tavu::segmenter seg;
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "ab ";
  const std::vector<tavu::word_stat> tops = seg.tops(text, 1);
  ASSERT_EQ(1u, tops.size());
  // 70000 is more than 65535, so a count kept in 16 bits anywhere on the way would come out wrong.
  EXPECT_EQ(70000u, tops[0].occurrences);
}

TEST_F(TavuHpp, WordsChangedAtRunTime) {
  tavu::segmenter seg = loaded();
  seg.add_word("我们爱", 5, 2, "nz");
  seg.del_word("中国人民");
  // The place of this line matters: the fork takes over the two changes above it but not the
  // deletion below, so only the fork still knows 我们爱.
  tavu::segmenter fork = seg.fork();
  seg.del_word("我们爱");
  EXPECT_EQ("中国/ns 人民/n 我们/r 爱/v",
            joined(seg.tokens("中国人民我们爱")));
  EXPECT_EQ("中国/ns 人民/n 我们爱/nz",
            joined(fork.tokens("中国人民我们爱")));
  tavu::segmenter::word_entry e;
  // Fatal, because e is read next and would hold nothing useful if the word were not found.
  ASSERT_TRUE(fork.find_word("我们爱", &e));
  EXPECT_EQ(5.0f, e.tf);
  EXPECT_EQ("nz", e.attr);
  EXPECT_FALSE(seg.find_word("我们爱", &e));
  EXPECT_FALSE(seg.try_add_word("", 1, 1));
  EXPECT_FALSE(seg.try_add_word("x", std::nanf(""), 1));
  EXPECT_THROW(seg.add_word(std::string(241, 'x'), 1, 1), tavu::error);
  EXPECT_THROW(seg.del_word(""), tavu::error);
}

TEST_F(TavuHpp, SetupErrorsAreExceptionsOrFalse) {
  tavu::segmenter seg;
  EXPECT_THROW(seg.set_charset("utf_8"), tavu::error);
  EXPECT_FALSE(seg.try_set_charset("latin1"));
  EXPECT_TRUE(seg.try_set_charset("UTF-8"));
  EXPECT_THROW(tavu::segmenter("gb18030"), tavu::error);
  EXPECT_FALSE(tavu::segmenter(std::nothrow, "gb18030"));
  EXPECT_TRUE(tavu::segmenter(std::nothrow, "big5"));
  EXPECT_TRUE(seg.fork(std::nothrow));

  const std::string missing = dir_ + "/missing.xdb";
  try {
    seg.add_dict(missing);
    ADD_FAILURE() << "no exception";
  } catch (const tavu::error& e) {
    EXPECT_EQ("tavu: " + missing + ": no such file", std::string(e.what()));
  }
  EXPECT_FALSE(seg.try_add_dict(missing));
  // Without dict_text the file is opened as an XDB, which a plain word list is not.
  EXPECT_FALSE(seg.try_add_dict(words_, tavu::dict_in_memory));  // not XDB
  EXPECT_TRUE(seg.try_add_dict(words_, tavu::dict_text));
  // set_dict replaces: a list without 中国人民 cuts it in two.
  const std::string two = write("two.txt", "中国 1 1 ns\n人民 1 1 n\n");
  seg.set_dict(two, tavu::dict_text);
  EXPECT_EQ("中国/ns 人民/n", joined(seg.cut("中国人民").to_vector()));
  EXPECT_THROW(seg.set_dict(missing), tavu::error);
  EXPECT_FALSE(seg.try_set_dict(missing, tavu::dict_text | tavu::dict_in_memory));

  seg.set_rules(rules_);
  EXPECT_GT(seg.rule_count(), 0);
  // A readable file without a rule says so, not that it cannot be read.
  const std::string none = write("none.ini", "; only a comment\nC++\n");
  try {
    seg.set_rules(none);
    ADD_FAILURE() << "no exception";
  } catch (const tavu::error& e) {
    EXPECT_EQ("tavu: " + none +
                  ": holds no rule (1 line passed over; the first, line 2: "
                  "outside any section (no usable [header] before it))",
              std::string(e.what()));
  }
  // The rules loaded earlier do not survive the failed call: set_rules replaces them even when the
  // new file yields none.
  EXPECT_EQ(-1, seg.rule_count());  // left without rules
  EXPECT_FALSE(seg.try_set_rules(dir_));
  EXPECT_EQ("tavu: " + dir_ + ": not a regular file (a directory)",
            seg.last_error());
  // Lines passed over are a warning: the rest of the file is used.
  const std::string typo =
      write("typo.ini", "[special]\nC++\n:tff = 1\n");
  seg.set_rules(typo);
  EXPECT_EQ(TAVU_STATUS_RULE_LINES_SKIPPED, seg.status());
  EXPECT_EQ(typo + ":3: unknown setting (known: line, tf, idf, attr, znum, "
                   "type, include, exclude, web, new_words, numbers): \":tff "
                   "= 1\"\n",
            seg.status_details());
  EXPECT_FALSE(seg.try_set_rules(dir_ + "/missing.ini"));
  EXPECT_TRUE(seg.try_set_rules(rules_));
  seg.clear_rules();
  EXPECT_EQ(-1, seg.rule_count());

  // A text the C interface cannot take.
  std::string_view huge(rules_.data(), static_cast<size_t>(INT_MAX) + 1);
  // The view claims far more bytes than rules_ holds, so the length has to be refused before any
  // byte is read.
  EXPECT_THROW(seg.tokens(huge), std::length_error);
  EXPECT_THROW(seg.cut(huge).begin(), std::length_error);
}

// The three ways of searching a dictionary give the same tokens; the
// default maps the image (one is written into the cache directory).
TEST_F(TavuHpp, MappedInMemoryAndInPlaceGiveTheSameTokens) {
  // Mapping is added unless another way is chosen: dict_in_memory replaces it, and dict_in_place
  // clears it without leaving a flag of its own.
  EXPECT_EQ(TAVU_DICT_MAPPED, tavu::detail::library_flags(tavu::dict_xdb));
  EXPECT_EQ(DICT_TEXT | TAVU_DICT_MAPPED,
            tavu::detail::library_flags(tavu::dict_text));
  EXPECT_EQ(DICT_IN_MEMORY,
            tavu::detail::library_flags(tavu::dict_in_memory));
  EXPECT_EQ(DICT_TEXT,
            tavu::detail::library_flags(tavu::dict_text | tavu::dict_in_place));
  std::string want;
  for (tavu::dict_flags f :
       {tavu::dict_text | tavu::dict_in_place, tavu::dict_text,
        tavu::dict_text | tavu::dict_in_memory, tavu::dict_text}) {
    tavu::segmenter seg("utf8");
    seg.add_dict(words_, f);
    const std::string got = joined(seg.cut("我们爱中国人民好").to_vector());
    // The in-place run comes first and sets the reference for the others; the check after the loop
    // pins that reference to the expected words.
    if (want.empty()) want = got;
    EXPECT_EQ(want, got) << f;
  }
  EXPECT_EQ("我们/r 爱/v 中国人民/nt 好/a", want);
  // The wildcards stand outside the quotes so that the shell expands them. ls fails when nothing
  // matches, which makes its exit status the test for an image.
  const std::string images = "ls '" + dir_ + "'/tavu-*/*.img >/dev/null";
  EXPECT_EQ(0, std::system(images.c_str())) << "no image was written";
}

TEST_F(TavuHpp, SearchTokensWordFilesReloadAndPinyin) {
  tavu::segmenter seg = loaded();
  seg.set_search(tavu::search_chars | tavu::search_pinyin);
  std::string got;
  for (const tavu::search_token& t : seg.search_tokens("中国人民")) {
    got += (got.empty() ? "" : " ") + t.word + "@" + std::to_string(t.position);
  }
  // Positions count characters, and forms that start at the same character share one: 人, 人民 and
  // renmin are all at 2.
  EXPECT_EQ("中国人民@0 zhongguorenmin@0 中@0 中国@0 zhongguo@0 国@1 人@2 "
            "人民@2 renmin@2 民@3",
            got);
  // A query: the characters, a position each.
  EXPECT_EQ(2u, seg.search_tokens("中国", true).size());
  std::string syn = write("syn.txt", "我们,咱们\n");
  seg.set_synonyms(syn);
  // Characters and pinyin are switched off again so that the last token is the synonym and not one
  // of those forms.
  seg.set_search(tavu::search_none);
  EXPECT_EQ("咱们", seg.search_tokens("我们").back().word);
  EXPECT_THROW(seg.set_stop_words(dir_ + "/missing.txt"), tavu::error);
  EXPECT_THROW(seg.set_search(static_cast<tavu::search_options>(0x100)),
               tavu::error);
  // Reload: the word list rewritten, read again on request.
  write("words.txt", "我们 0.01 2 r\n爱好 0.01 3 n\n");
  // The loaded list still applies although the file has changed, so 爱好 is cut in two until
  // reload() is called.
  EXPECT_EQ("爱 好", [&] {
    std::string s;
    for (const tavu::token& t : seg.tokens("爱好"))
      s += (s.empty() ? "" : " ") + std::string(t.word);
    return s;
  }());
  seg.reload();
  EXPECT_EQ(1u, seg.tokens("爱好").size());
  EXPECT_EQ("beijing", tavu::pinyin("北京"));
  EXPECT_EQ("b j", tavu::pinyin("北京", true, true));
  // The byte 0xff never occurs in valid UTF-8, so the text is refused with an exception and not
  // passed through.
  EXPECT_THROW(tavu::pinyin("\xff"), tavu::error);
}

TEST_F(TavuHpp, DoubleByteCharsets) {
  tavu::segmenter seg("GBK");
  // 中国人民 in GBK
  seg.add_dict(write("gbk.txt", "\xd6\xd0\xb9\xfa\xc8\xcb\xc3\xf1 1 4 nt\n"),
               tavu::dict_text);
  std::vector<tavu::token> t = seg.tokens("\xd6\xd0\xb9\xfa\xc8\xcb\xc3\xf1");
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ("nt", t[0].attr);
  // Sizes are in bytes of the segmenter's charset: four characters of two bytes each in GBK, where
  // UTF-8 would give 12.
  EXPECT_EQ(8u, t[0].word.size());
}

}  // namespace
