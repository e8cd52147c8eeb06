// SPDX-License-Identifier: MIT
// tavu_xapian against real Xapian databases in temporary folders, over a
// word list written by the test.
#include "tavu_xapian.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

const char kWords[] =
    "上海 3 5 ns\n上海市 2 6 ns\n浦东 2 6 ns\n新区 2 6 n\n浦东新区 2 7 ns\n"
    "上海市浦东新区 4 9 ns\n工作 3 4 vn\n臺灣 2 6 ns\n學習 2 5 v\n"
    "自然 2 5 n\n自然語言 2 8 l\n語言 2 6 n\n";

// A temporary folder, removed with what it holds.
class temp_dir {
 public:
  temp_dir() {
    const char* base = getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base ? base : "/tmp") +
            "/tavu_xapian_XXXXXX";
    if (mkdtemp(&path_[0]) == nullptr) path_.clear();
  }
  ~temp_dir() {
    if (!path_.empty()) {
      std::string cmd = "rm -rf '" + path_ + "'";
      if (system(cmd.c_str()) != 0) {
      }
    }
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class TavuXapian : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    std::string words = dir_.path() + "/words.txt";
    std::ofstream(words) << kWords;
    seg_.add_dict(words, tavu::dict_text);
  }

  // Every term of doc with its positions: "term@1,2 term@3".
  static std::string terms(const Xapian::Document& doc) {
    std::string out;
    for (auto t = doc.termlist_begin(); t != doc.termlist_end(); ++t) {
      if (!out.empty()) out += ' ';
      out += *t + "@";
      std::string sep;
      for (auto p = t.positionlist_begin(); p != t.positionlist_end(); ++p) {
        out += sep + std::to_string(*p);
        sep = ",";
      }
    }
    return out;
  }

  // The document ids a query finds, in id order.
  static std::set<Xapian::docid> found(const Xapian::Database& db,
                                       const Xapian::Query& q) {
    Xapian::Enquire enquire(db);
    enquire.set_query(q);
    std::set<Xapian::docid> ids;
    Xapian::MSet m = enquire.get_mset(0, db.get_doccount());
    for (auto i = m.begin(); i != m.end(); ++i) ids.insert(*i);
    return ids;
  }

  temp_dir dir_;
  tavu::segmenter seg_{"utf8"};
};

struct IndexCase {
  const char* text;
  bool index_mode;
  const char* prefix;
  const char* want;  // terms in Xapian's order, with positions
};

TEST_F(TavuXapian, IndexesTermsAtPositions) {
  const IndexCase cases[] = {
      // The compound at its position, the words inside it at the same;
      // punctuation takes none.
      {"我在上海市浦东新区工作。", true, "",
       "上海@3 上海市@3 上海市浦东新区@3 在@2 工作@4 我@1 新区@3 浦东@3 "
       "浦东新区@3"},
      {"我在上海市浦东新区工作。", false, "",
       "上海市浦东新区@3 在@2 工作@4 我@1"},
      // Traditional, Latin folded, a repeated word with two positions.
      {"臺灣，Lucene學習自然語言。臺灣", true, "",
       "lucene@2 學習@3 自然@4 自然語言@4 臺灣@1,5 語言@4"},
      {"工作 Xapian", false, "XB", "XBxapian@2 XB工作@1"},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.text);
    Xapian::Document doc;
    tavu::xapian::index_options o;
    o.index_mode = c.index_mode;
    o.prefix = c.prefix;
    tavu::xapian::index_text(seg_, doc, c.text, o);
    EXPECT_EQ(c.want, terms(doc));
  }
}

TEST_F(TavuXapian, FieldsFollowOneAnother) {
  Xapian::Document doc;
  Xapian::termpos next = tavu::xapian::index_text(seg_, doc, "上海，工作");
  EXPECT_EQ(3u, next);
  tavu::xapian::index_text(seg_, doc, "浦东", {}, next + 100);
  EXPECT_EQ("上海@1 工作@2 浦东@103", terms(doc));
}

TEST_F(TavuXapian, LeavesOutTermsOverXapiansLimit) {
  // A URL of 241 bytes is one web-text token; with the prefix its term
  // would pass Xapian's limit.
  seg_.set_web(true);
  std::string url = "https://example.com/" + std::string(221, 'a');
  Xapian::Document doc;
  tavu::xapian::index_options o;
  o.prefix = "XLONG";
  tavu::xapian::index_text(seg_, doc, url + " 工作", o);
  EXPECT_EQ("XLONG工作@1", terms(doc));
  o.prefix = "X";
  Xapian::Document fits;
  tavu::xapian::index_text(seg_, fits, url + " 工作", o);
  EXPECT_EQ("X" + url + "@1 X工作@2", terms(fits));
}

struct QueryCase {
  const char* query;
  const char* want;  // Xapian's description
};

TEST_F(TavuXapian, ParsesQueries) {
  const QueryCase cases[] = {
      {"浦东", "Query(浦东)"},
      {"浦东 新区", "Query((浦东 AND 新区))"},
      {"浦东新区工作", "Query((浦东新区 AND 工作))"},
      {"\"新区 工作\" 上海", "Query(((新区 PHRASE 2 工作) AND 上海))"},
      {"\"上海\"", "Query(上海)"},
      {"\"新区 工作", "Query((新区 PHRASE 2 工作))"},
      {"Xapian，。", "Query(xapian)"},
      {"，。\"\"", "Query()"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(c.want, tavu::xapian::parse_query(seg_, c.query).get_description());
  }
  EXPECT_EQ("Query((上海 OR 工作))",
            tavu::xapian::parse_query(seg_, "上海 工作", "", Xapian::Query::OP_OR)
                .get_description());
  EXPECT_EQ("Query(ZS上海)",
            tavu::xapian::parse_query(seg_, "上海", "ZS").get_description());
}

const char* const kDocs[] = {
    "我在上海市浦东新区工作。",   // 1
    "浦东的新区",                 // 2
    "上海的工作",                 // 3
    "我們在臺灣學習自然語言",     // 4
};

struct SearchCase {
  const char* query;
  std::set<Xapian::docid> want;
};

TEST_F(TavuXapian, SearchesARealDatabase) {
  std::string path = dir_.path() + "/db";
  {
    Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OPEN);
    for (const char* text : kDocs) {
      Xapian::Document doc;
      doc.set_data(text);
      tavu::xapian::index_text(seg_, doc, text);
      db.add_document(doc);
    }
    db.commit();
  }
  Xapian::Database db(path);
  const SearchCase cases[] = {
      {"浦东", {1, 2}},
      {"新区", {1, 2}},
      {"上海 工作", {1, 3}},
      {"自然", {4}},
      {"語言", {4}},
      {"\"新区 工作\"", {1}},     // a word ending a token, then the next
      {"\"在 上海市\"", {1}},     // a token, then a word starting the next
      {"\"的 工作\"", {3}},
      {"\"工作 的\"", {}},
      // What positions cannot tell: two words of one token are not a
      // phrase, and a word beginning a token stands where the token ends.
      {"\"浦东 新区\"", {}},
      {"\"上海 工作\"", {1}},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(c.want, found(db, tavu::xapian::parse_query(seg_, c.query)));
  }
}

// The same documents through Xapian's own CJK n-grams: they find every
// substring, words or not, and lose the word boundaries tavu keeps.
TEST_F(TavuXapian, ComparesWithXapiansNgrams) {
  Xapian::WritableDatabase words(dir_.path() + "/words", Xapian::DB_CREATE);
  Xapian::WritableDatabase grams(dir_.path() + "/grams", Xapian::DB_CREATE);
  Xapian::TermGenerator gen;
  gen.set_flags(Xapian::TermGenerator::FLAG_CJK_NGRAM);
  for (const char* text : kDocs) {
    Xapian::Document a;
    tavu::xapian::index_text(seg_, a, text);
    words.add_document(a);
    Xapian::Document b;
    gen.set_document(b);
    gen.index_text(text);
    grams.add_document(b);
  }
  words.commit();
  grams.commit();
  Xapian::QueryParser qp;
  qp.set_default_op(Xapian::Query::OP_AND);
  auto ngram = [&](const char* q) {
    return found(grams, qp.parse_query(q, Xapian::QueryParser::FLAG_DEFAULT |
                                              Xapian::QueryParser::FLAG_CJK_NGRAM));
  };
  auto tavu = [&](const char* q) {
    return found(words, tavu::xapian::parse_query(seg_, q));
  };
  const char* same[] = {"浦东", "新区", "自然語言", "臺灣"};
  for (const char* q : same) {
    SCOPED_TRACE(q);
    EXPECT_EQ(ngram(q), tavu(q));
  }
  // A string across two words (区工 of 新区工作): n-grams find it.
  EXPECT_EQ(std::set<Xapian::docid>{1}, ngram("区工"));
  EXPECT_EQ(std::set<Xapian::docid>{}, tavu("区工"));
  // Two words typed together: tavu cuts the query into its words and
  // finds both documents that hold them; n-grams ask for the bigram 海工.
  EXPECT_EQ((std::set<Xapian::docid>{1, 3}), tavu("上海工作"));
  EXPECT_EQ(std::set<Xapian::docid>{}, ngram("上海工作"));
}

// The segmenter's search filters reach documents and queries.
TEST_F(TavuXapian, AppliesTheSegmentersSearchFilters) {
  ASSERT_EQ(0, tavu_set_search(seg_.get(), TAVU_SEARCH_FOLD | TAVU_SEARCH_CHARS));
  Xapian::Document doc;
  tavu::xapian::index_text(seg_, doc, "在臺灣，工作");
  // Each character at a position of its own, each with its folded form;
  // the token at its first character's, with its folded form.
  EXPECT_EQ("作@5 台@2 台湾@2 在@1 工@4 工作@4 湾@3 灣@3 臺@2 臺灣@2",
            terms(doc));
  EXPECT_EQ("Query((台 PHRASE 2 湾))",
            tavu::xapian::parse_query(seg_, "\"臺灣\"").get_description());
  std::string stop = dir_.path() + "/stop.txt";
  std::ofstream(stop) << "工作\n";
  ASSERT_EQ(0, tavu_set_search(seg_.get(), 0));
  ASSERT_EQ(0, tavu_set_search_file(seg_.get(), TAVU_STOP_WORDS, stop.c_str()));
  Xapian::Document stopped;
  tavu::xapian::index_text(seg_, stopped, "在臺灣，工作");
  EXPECT_EQ("在@1 臺灣@2", terms(stopped));
}

TEST(TavuXapianErrors, SetupFailuresAreExceptions) {
  tavu::segmenter seg("utf8");
  EXPECT_THROW(seg.add_dict("/nonexistent/words.xdb"), tavu::error);
  Xapian::Document doc;
  // A segmenter without dictionaries still indexes, one character a term.
  tavu::xapian::index_text(seg, doc, "上海");
  EXPECT_EQ(2u, doc.termlist_count());
}

}  // namespace
