// SPDX-License-Identifier: MIT
// Search benchmark for Xapian, run by bench/search_engines.sh:
//
//   xapian_search_bench MSR.utf8 WORDS.tsv TEXT.utf8 DATA ROUNDS
//
// The same documents, query words and throughput text as
// LuceneSearchBench.java. Engines: tavu_xapian (index mode, the XDB in
// memory, mapped from its image and in place), Xapian's CJK n-grams (TermGenerator and
// QueryParser with FLAG_CJK_NGRAM, the word typed as a user types it, the
// the default operator AND), and ICU's word break iterator (root locale, its
// CJK dictionary) giving the terms, with positions, of documents and of
// query words (a word of several terms as a phrase). For each: the build
// of a database in a temporary folder (single thread, commit) and its
// size, recall and precision of each query word against the documents
// that hold it, and the throughput of making the documents' terms alone
// (Xapian::Document, no database) in rounds that take the engines in a
// rotating order, after one warm-up round (median of the rounds). Every
// query is the word (or a phrase's two words typed together) in quotes.
#include <stdlib.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <xapian.h>

#include "tavu_xapian.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::vector<std::string> read_lines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// ICU's word breaks: the terms of a text, in order.
class icu_words {
 public:
  icu_words() {
    UErrorCode status = U_ZERO_ERROR;
    it_.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(),
                                                     status));
    if (U_FAILURE(status)) it_.reset();
  }
  bool ok() const { return it_ != nullptr; }
  std::vector<std::string> terms(const std::string& text) {
    std::vector<std::string> out;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    it_->setText(u);
    int32_t start = it_->first();
    for (int32_t end = it_->next(); end != icu::BreakIterator::DONE;
         start = end, end = it_->next()) {
      if (it_->getRuleStatus() == UBRK_WORD_NONE) continue;
      std::string word;
      u.tempSubStringBetween(start, end).toUTF8String(word);
      std::string term = tavu::xapian::term_of(word, "");
      if (!term.empty()) out.push_back(term);
    }
    return out;
  }

 private:
  std::unique_ptr<icu::BreakIterator> it_;
};

struct engine {
  std::string name;
  std::function<void(Xapian::Document&, const std::string&)> index;
  std::function<Xapian::Query(const std::string&)> query;
};

// A phrase's two words typed together, as a user types a phrase.
std::string needle_of(const std::string& w) {
  std::string out;
  for (char c : w)
    if (c != ' ') out += c;
  return out;
}

std::uintmax_t folder_bytes(const std::string& dir) {
  std::uintmax_t n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: xapian_search_bench MSR WORDS TEXT DATA ROUNDS\n");
    return 2;
  }
  std::vector<std::string> docs = read_lines(argv[1]);
  std::vector<std::pair<std::string, std::string>> words;
  for (const std::string& l : read_lines(argv[2])) {
    std::size_t tab = l.find('\t');
    if (tab != std::string::npos) words.emplace_back(l.substr(0, tab), l.substr(tab + 1));
  }
  std::vector<std::string> text = read_lines(argv[3]);
  std::string data = argv[4];
  int rounds = std::atoi(argv[5]);
  std::size_t text_bytes = 0;
  for (const std::string& l : text) text_bytes += l.size();

  tavu::segmenter mem("utf8");
  mem.add_dict(data + "/dict-utf8.xdb", tavu::dict_in_memory);
  mem.set_rules(data + "/rules-utf8.ini");
  tavu::segmenter place("utf8");
  place.add_dict(data + "/dict-utf8.xdb", tavu::dict_in_place);
  place.set_rules(data + "/rules-utf8.ini");
  tavu::segmenter mapped("utf8");
  mapped.add_dict(data + "/dict-utf8.xdb", tavu::dict_xdb);  // the mapped image
  mapped.set_rules(data + "/rules-utf8.ini");
  tavu::segmenter chars("utf8");
  chars.add_dict(data + "/dict-utf8.xdb", tavu::dict_in_memory);
  chars.set_rules(data + "/rules-utf8.ini");
  if (tavu_set_search(chars.get(), TAVU_SEARCH_PARTS | TAVU_SEARCH_CHARS) != 0) {
    std::fprintf(stderr, "xapian_search_bench: search options refused\n");
    return 1;
  }
  Xapian::TermGenerator gen;
  gen.set_flags(Xapian::TermGenerator::FLAG_CJK_NGRAM);
  Xapian::QueryParser qp;
  qp.set_default_op(Xapian::Query::OP_AND);
  icu_words icu;
  if (!icu.ok()) {
    std::fprintf(stderr, "xapian_search_bench: no ICU word break iterator\n");
    return 1;
  }

  std::vector<engine> engines;
  for (tavu::segmenter* seg : {&mem, &mapped, &place, &chars}) {
    engines.push_back(
        {seg == &mem      ? "tavu_xapian index mode, XDB in memory"
         : seg == &mapped ? "tavu_xapian index mode, XDB mapped"
         : seg == &place  ? "tavu_xapian index mode, XDB in place"
                          : "tavu_xapian index mode + parts, chars, in memory",
         [seg](Xapian::Document& d, const std::string& t) {
           tavu::xapian::index_text(*seg, d, t);
         },
         [seg](const std::string& w) {
           return tavu::xapian::parse_query(*seg, "\"" + w + "\"");
         }});
  }
  engines.push_back(
      {"Xapian FLAG_CJK_NGRAM",
       [&gen](Xapian::Document& d, const std::string& t) {
         gen.set_document(d);
         gen.index_text(t);
       },
       [&qp](const std::string& w) {
         return qp.parse_query("\"" + w + "\"", Xapian::QueryParser::FLAG_DEFAULT |
                                      Xapian::QueryParser::FLAG_CJK_NGRAM);
       }});
  engines.push_back(
      {"ICU word breaks into Xapian",
       [&icu](Xapian::Document& d, const std::string& t) {
         Xapian::termpos pos = 1;
         for (const std::string& term : icu.terms(t)) d.add_posting(term, pos++);
       },
       [&icu](const std::string& w) {
         std::vector<std::string> t = icu.terms(w);
         if (t.empty()) return Xapian::Query();
         if (t.size() == 1) return Xapian::Query(t[0]);
         return Xapian::Query(Xapian::Query::OP_PHRASE, t.begin(), t.end());
       }});

  std::map<std::string, std::set<Xapian::docid>> relevant;
  for (const auto& w : words) {
    std::set<Xapian::docid>& r = relevant[w.second];
    std::string needle = needle_of(w.second);
    for (std::size_t i = 0; i < docs.size(); ++i)
      if (docs[i].find(needle) != std::string::npos) r.insert(i + 1);
  }

  char tmpl[] = "/tmp/tavu-xapian-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::string tmp = tmpl;
  std::printf("| engine | recall | precision | recall 2-in | recall 2 | recall 3 | recall 4+ | phrases: recall | precision | build s | index MB |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  int k = 0;
  for (const engine& e : engines) {
    std::string path = tmp + "/db" + std::to_string(k++);
    auto t0 = clock_type::now();
    {
      Xapian::WritableDatabase db(path, Xapian::DB_CREATE);
      for (const std::string& d : docs) {
        Xapian::Document doc;
        e.index(doc, d);
        db.add_document(doc);
      }
      db.commit();
    }
    double build = std::chrono::duration<double>(clock_type::now() - t0).count();
    double mb = folder_bytes(path) / 1e6;
    Xapian::Database db(path);
    Xapian::Enquire enquire(db);
    std::map<std::string, std::array<double, 3>> by_group;  // hit, relevant, found
    for (const auto& w : words) {
      enquire.set_query(e.query(w.first == "phrase" ? needle_of(w.second) : w.second));
      Xapian::MSet m = enquire.get_mset(0, db.get_doccount());
      const std::set<Xapian::docid>& rel = relevant[w.second];
      double hit = 0, found = 0;
      for (auto i = m.begin(); i != m.end(); ++i) {
        ++found;
        if (rel.count(*i)) ++hit;
      }
      for (const std::string& g :
           {w.first, std::string(w.first == "phrase" ? "-" : "all")}) {
        auto& c = by_group[g];
        c[0] += hit;
        c[1] += rel.size();
        c[2] += found;
      }
    }
    const auto& all = by_group["all"];
    std::printf("| %s | %.3f | %.3f", e.name.c_str(), all[0] / all[1],
                all[2] == 0 ? 1.0 : all[0] / all[2]);
    for (const char* g : {"2-in", "2", "3", "4+"}) {
      const auto& c = by_group[g];
      std::printf(" | %.3f", c[0] / c[1]);
    }
    const auto& ph = by_group["phrase"];
    std::printf(" | %.3f | %.3f", ph[0] / ph[1], ph[2] == 0 ? 1.0 : ph[0] / ph[2]);
    std::printf(" | %.2f | %.2f |\n", build, mb);
  }
  std::filesystem::remove_all(tmp);

  std::vector<std::vector<double>> rates(engines.size());
  std::vector<std::size_t> terms(engines.size());
  for (int round = -1; round < rounds; ++round) {
    for (std::size_t j = 0; j < engines.size(); ++j) {
      std::size_t e = (j + static_cast<std::size_t>(std::max(round, 0))) % engines.size();
      std::size_t n = 0;
      auto t0 = clock_type::now();
      for (const std::string& l : text) {
        Xapian::Document doc;
        engines[e].index(doc, l);
        n += doc.termlist_count();
      }
      double secs = std::chrono::duration<double>(clock_type::now() - t0).count();
      if (round >= 0) {
        rates[e].push_back(text_bytes / secs);
        terms[e] = n;
      }
    }
  }
  std::printf("\n| engine (documents' terms) | MB/s | distinct terms a line, summed |\n");
  std::printf("|---|---:|---:|\n");
  for (std::size_t e = 0; e < engines.size(); ++e) {
    std::vector<double> r = rates[e];
    std::sort(r.begin(), r.end());
    std::printf("| %s | %.2f | %zu |\n", engines[e].name.c_str(), r[r.size() / 2] / 1e6,
                terms[e]);
  }
  std::printf("\nDocuments: %zu lines; query words: %zu; throughput text: %zu lines, %zu bytes, %d rounds after a warm-up.\n",
              docs.size(), words.size(), text.size(), text_bytes, rounds);
  return 0;
}
