/* SPDX-License-Identifier: MIT */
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
#include <memory>
#include <string>
#include <vector>

#include "rules/rule_set.h"
#include "segment/best_path.h"
#include "segment/emit.h"
#include "segment/token_block.h"
#include "segment/token_sink.h"
#include "segment/word_matrix.h"
#include "store/word_entry.h"
#include "tavu.h"

namespace tavu_test {

class matrix_fixture {
 public:
  explicit matrix_fixture(const std::string& letters, uint32_t mode = 0)
      : text_(letters) {
    const int n = static_cast<int>(letters.size());
    elements_.assign(static_cast<size_t>(n) * n, nullptr);
    rows_.resize(n);
    for (int r = 0; r < n; ++r) rows_[r] = elements_.data() + r * n;
    m_ = rows_.data();
    cells_.resize(n);
    for (int c = 0; c < n; ++c) {
      cells_[c] = {c, c + 1};
      tavu::word_entry& e = add(c, c);
      e.tf = 1.0f;
      e.idf = 1.0f + static_cast<float>(c);
      e.flags = tavu::ENTRY_IS_WORD;
      set_attr(e, "n");
    }
    ctx_ = {m_, cells_.data(), mode, nullptr, &state_, &out_, false};
  }

  ~matrix_fixture() {
    tavu::token_list_free(out_.head);
    tavu::token_block_drop(blocks_);
  }

  matrix_fixture(const matrix_fixture&) = delete;
  matrix_fixture& operator=(const matrix_fixture&) = delete;

  // The duality state the emission reads and changes.
  tavu::text_state& state() { return state_; }
  // The tokens emitted and not yet taken.
  tavu_token* tokens() { return out_.head; }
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
    // A fresh set (its count is atomic, so the record is not assigned).
    rule_set_ = std::make_unique<tavu::rule_set>();
    rule_set_->pair_rules = pair_rules_.empty() ? nullptr : &pair_rules_[0];
    rule_set_->ref_count = 1;
    ctx_.rules = rule_set_.get();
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
    tavu::emit_word(&ctx_, first, last);
  }
  void run_end() { tavu::emit_run_end(&ctx_); }
  void choose(int first, int last) {
    finish();
    tavu::choose_best_path(&ctx_, first, last);
  }
  int longest(int i, int bound) {
    finish();
    return tavu::longest_word_at(m_, i, bound);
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
    std::string out;
    for (tavu_token* t = out_.head; t != nullptr; t = t->next) {
      if (!out.empty()) out += ' ';
      out += text_.substr(t->byte_pos, t->byte_len);
      if (detailed) {
        char buf[32];
        std::snprintf(buf, sizeof buf, ":%g", t->idf);
        out += "/" + std::string(t->attr) + buf;
      }
    }
    tavu::token_list_free(out_.head);
    out_ = {nullptr, nullptr, &blocks_};
    return out;
  }

  std::string text_;
  std::vector<tavu::word_entry*> elements_;
  std::vector<tavu::word_entry**> rows_;
  tavu::word_entry*** m_;
  std::vector<tavu::cell_span> cells_;
  std::deque<tavu::word_entry> entries_;
  std::vector<tavu::attr_pair_rule> pair_rules_;
  std::unique_ptr<tavu::rule_set> rule_set_;
  tavu::text_state state_ = {0, -1, -1, -1, -1};
  tavu::token_block* blocks_ = nullptr;
  tavu::token_sink out_ = {nullptr, nullptr, &blocks_};
  tavu::emit_context ctx_{};
  bool marked_ = false;
};

}  // namespace tavu_test

#endif  // TAVU_TESTS_SEGMENT_MATRIX_FIXTURE_H_
