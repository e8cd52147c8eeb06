// tests/segment/matrix_fixture.h: a CJK run's tables filled by hand, so that
// word emission and the best-path search can be driven without
// dictionaries or rules.
//
// Each letter of the text is one cell of one byte, so tokens read as the
// letters they cover ("AB", "CD"). Own entries start as dictionary
// characters: tf 1, idf 1 + the cell number, attribute "n". Words are added
// with word(); before the engine runs, the marks that the run's build leaves
// are set: ENTRY_HAS_LONGER on every word of a row but the longest,
// CELL_STARTS_WORD and CELL_IN_WORD on own entries.
#ifndef TAVU_TESTS_SEGMENT_MATRIX_FIXTURE_H_
#define TAVU_TESTS_SEGMENT_MATRIX_FIXTURE_H_

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "api/handle.h"
#include "dict/word_entry.h"
#include "rules/rule_set.h"
#include "segment/best_path.h"
#include "segment/emit.h"
#include "segment/word_matrix.h"
#include "tests/test_util.h"

namespace tavu_test {

class matrix_fixture {
 public:
  explicit matrix_fixture(const std::string& letters, uint32_t mode = 0)
      : text_(letters), handle_(make_handle()) {
    const int n = static_cast<int>(letters.size());
    block_ = tavu::matrix_alloc(n, n, sizeof(tavu::word_entry*));
    m_ = reinterpret_cast<tavu::word_entry***>(block_);
    cells_.resize(n);
    for (int c = 0; c < n; ++c) {
      cells_[c] = {c, c + 1};
      tavu::word_entry& e = add(c, c);
      e.tf = 1.0f;
      e.idf = 1.0f + static_cast<float>(c);
      e.flags = tavu::ENTRY_IS_WORD;
      set_attr(e, "n");
    }
    tavu_handle* h = handle_.get();
    h->mode = mode;
    h->text = text_.data();
    h->text_len = n;
    h->matrix = m_;
    h->cells = cells_.data();
    h->lone_cell = -1;
  }

  ~matrix_fixture() {
    tavu_handle* h = handle_.get();
    tavu_free_result(h->res_head);
    h->res_head = h->res_tail = nullptr;
    h->matrix = nullptr;
    h->cells = nullptr;
    h->rules = nullptr;  // the fixture's own, not the handle's to release
    tavu::matrix_free(block_);
  }

  matrix_fixture(const matrix_fixture&) = delete;
  matrix_fixture& operator=(const matrix_fixture&) = delete;

  tavu_handle* h() { return handle_.get(); }
  tavu::word_entry& own(int c) { return *m_[c][c]; }
  tavu::word_entry* at(int i, int j) { return m_[i][j]; }

  // A word of cells i to j (flag byte ENTRY_IS_WORD plus extra_flags).
  tavu::word_entry& word(int i, int j, float tf = 1.0f, const char* attr = "x",
                         unsigned char extra_flags = 0) {
    tavu::word_entry& e = add(i, j);
    e.tf = tf;
    e.idf = 10.0f * static_cast<float>(i + 1) + static_cast<float>(j);
    e.flags = tavu::ENTRY_IS_WORD | extra_flags;
    set_attr(e, attr);
    marked_ = false;
    return e;
  }

  // Pair rules for the path score, first in the list matched first. The
  // rule set holds nothing else.
  void use_pair_rules(const std::vector<tavu::attr_pair_rule>& rules) {
    pair_rules_ = rules;
    for (size_t r = 0; r < pair_rules_.size(); ++r) {
      pair_rules_[r].next_rule =
          r + 1 < pair_rules_.size() ? &pair_rules_[r + 1] : nullptr;
    }
    rule_set_ = tavu::rule_set{};
    rule_set_.pair_rules = pair_rules_.empty() ? nullptr : &pair_rules_[0];
    rule_set_.ref_count = 1;
    handle_.get()->rules = &rule_set_;
  }

  // The marks the build of a run leaves, set once after the last word();
  // the engine calls below run it themselves.
  void finish() {
    if (marked_) return;
    marked_ = true;
    const int n = static_cast<int>(cells_.size());
    for (int i = 0; i < n; ++i) {
      int longest = -1;
      for (int j = i + 1; j < n; ++j) {
        if (m_[i][j] == nullptr) continue;
        if (longest >= 0) m_[i][longest]->flags |= tavu::ENTRY_HAS_LONGER;
        longest = j;
        own(i).flags |= tavu::CELL_STARTS_WORD;
        for (int c = i + 1; c <= j; ++c) own(c).flags |= tavu::CELL_IN_WORD;
      }
    }
  }

  void emit(int first, int last) {
    finish();
    tavu::emit_word(h(), first, last);
  }
  void run_end() { tavu::emit_run_end(h()); }
  void choose(int first, int last) {
    finish();
    tavu::choose_best_path(h(), first, last);
  }
  int longest(int i, int bound) {
    finish();
    return tavu::longest_word_at(h(), i, bound);
  }

  // The tokens emitted so far as their letters, space-joined; the list is
  // then emptied.
  std::string take() { return take_with(false); }
  // The same, each token as letters/attr:idf.
  std::string take_detailed() { return take_with(true); }

 private:
  static void set_attr(tavu::word_entry& e, const char* attr) {
    e.attr[0] = attr[0];
    e.attr[1] = attr[0] != '\0' ? attr[1] : '\0';
    e.attr[2] = '\0';
  }

  tavu::word_entry& add(int i, int j) {
    entries_.emplace_back();
    m_[i][j] = &entries_.back();
    return entries_.back();
  }

  std::string take_with(bool detailed) {
    tavu_handle* h = handle_.get();
    std::string out;
    for (tavu_token* t = h->res_head; t != nullptr; t = t->next) {
      if (!out.empty()) out += ' ';
      out += text_.substr(t->byte_pos, t->byte_len);
      if (detailed) {
        char buf[32];
        std::snprintf(buf, sizeof buf, ":%g", t->idf);
        out += "/" + std::string(t->attr) + buf;
      }
    }
    tavu_free_result(h->res_head);
    h->res_head = h->res_tail = nullptr;
    return out;
  }

  std::string text_;
  handle_ptr handle_;
  void** block_;
  tavu::word_entry*** m_;
  std::vector<tavu::cell_span> cells_;
  std::deque<tavu::word_entry> entries_;
  std::vector<tavu::attr_pair_rule> pair_rules_;
  tavu::rule_set rule_set_{};
  bool marked_ = false;
};

}  // namespace tavu_test

#endif  // TAVU_TESTS_SEGMENT_MATRIX_FIXTURE_H_
