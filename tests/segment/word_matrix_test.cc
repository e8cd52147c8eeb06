// SPDX-License-Identifier: MIT
// Tests of the run scratch: matrices that start all null whatever the run
// before stored, and remembered character answers.
#include "segment/word_matrix.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Every scratch matrix starts all null, whatever the runs before it stored
// and noted, when it is smaller, larger or shaped otherwise than the one
// before; rows are consecutive, cols apart. Stores are noted in scattered spans, as the
// engine makes them, the diagonal always included.
TEST(RunScratch, MatrixStartsEmptyEveryTime) {
  tavu::run_scratch* s = tavu::run_scratch_new();
  ASSERT_NE(nullptr, s);
  const int sizes[][2] = {{5, 5}, {3, 3}, {9, 9},  {9, 9},  {1, 1},
                          {0, 0}, {7, 7}, {128, 128}, {2, 2}, {40, 40}};
  uint32_t seed = 1;
  tavu::word_entry left_behind{};
  for (const auto& size : sizes) {
    const int rows = size[0], cols = size[1];
    SCOPED_TRACE(rows);
    tavu::word_entry*** m = tavu::run_scratch_matrix(s, rows, cols);
    ASSERT_NE(nullptr, m);
    for (int r = 0; r < rows; ++r) {
      tavu::word_entry** row = m[r];
      if (r > 0) {
        EXPECT_EQ(m[r - 1] + cols, row);
      }
      for (int c = 0; c < cols; ++c) ASSERT_EQ(nullptr, row[c]) << r << ' ' << c;
    }
    for (int r = 0; r < rows; ++r) {
      tavu::word_entry** row = m[r];
      for (int c = r; c < cols; ++c) {
        seed = seed * 1103515245u + 12345u;
        if (c == r || (seed >> 16) % 4 == 0) {
          row[c] = &left_behind;  // for the next matrix to clear
          tavu::matrix_note(tavu::run_scratch_notes(s), &row[c]);
        }
      }
    }
  }
  EXPECT_EQ(nullptr, tavu::run_scratch_matrix(s, 3, -1));
  EXPECT_EQ(nullptr,
            tavu::run_scratch_matrix(s, tavu::RUN_MAX_CELLS + 1, 1));
  ASSERT_NE(nullptr, tavu::run_scratch_cells(s));
  ASSERT_NE(nullptr, tavu::run_scratch_begin(s, nullptr, nullptr));
  tavu::run_scratch_free(s);
  tavu::run_scratch_free(nullptr);
}

// More stores than the notes have room for (one element noted as often
// as there is room, then every element): the next matrix is still all
// null, the elements whose stores found no room included.
TEST(RunScratch, MatrixStartsEmptyAfterMoreStoresThanNotes) {
  tavu::run_scratch* s = tavu::run_scratch_new();
  ASSERT_NE(nullptr, s);
  constexpr int n = tavu::RUN_MAX_CELLS;
  tavu::word_entry left_behind{};
  tavu::word_entry*** m = tavu::run_scratch_matrix(s, n, n);
  ASSERT_NE(nullptr, m);
  tavu::matrix_notes* notes = tavu::run_scratch_notes(s);
  for (int k = 0; k < tavu::MATRIX_NOTE_ROOM; ++k) {
    m[0][0] = &left_behind;
    tavu::matrix_note(notes, &m[0][0]);
  }
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      m[r][c] = &left_behind;
      tavu::matrix_note(notes, &m[r][c]);
    }
  }
  m = tavu::run_scratch_matrix(s, n, n);
  ASSERT_NE(nullptr, m);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) ASSERT_EQ(nullptr, m[r][c]) << r << ' ' << c;
  }
  tavu::run_scratch_free(s);
}

// Remembered character answers last while runs use the same dictionaries
// and rules, and are gone when a run brings other ones or they are
// forgotten.
TEST(RunScratch, CharacterAnswersBelongToTheirDictionariesAndRules) {
  tavu::run_scratch* s = tavu::run_scratch_new();
  ASSERT_NE(nullptr, s);
  int one = 0, other = 0;
  const char* ch = "\xE4\xB8\x80";
  auto remember = [&] {
    tavu::char_answer* a =
        tavu::char_answer_place(tavu::run_scratch_answers(s),
                                tavu::char_answer_bytes(ch, 3));
    a->bytes = tavu::char_answer_bytes(ch, 3);
    a->len = 3;
    a->found = 1;
  };
  auto remembered = [&] {
    const tavu::char_answer* a =
        tavu::char_answer_place(tavu::run_scratch_answers(s),
                                tavu::char_answer_bytes(ch, 3));
    return a->len == 3 && a->bytes == tavu::char_answer_bytes(ch, 3);
  };
  tavu::run_scratch_begin(s, &one, nullptr);
  EXPECT_FALSE(remembered());
  remember();
  tavu::run_scratch_begin(s, &one, nullptr);
  EXPECT_TRUE(remembered());
  tavu::run_scratch_begin(s, &other, nullptr);
  EXPECT_FALSE(remembered());
  remember();
  tavu::run_scratch_begin(s, &other, &one);
  EXPECT_FALSE(remembered());
  remember();
  tavu::run_scratch_forget_answers(s);
  tavu::run_scratch_begin(s, &other, nullptr);
  EXPECT_FALSE(remembered());
  tavu::run_scratch_forget_answers(nullptr);
  tavu::run_scratch_free(s);
}

}  // namespace
