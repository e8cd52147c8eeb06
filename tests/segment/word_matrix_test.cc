// Tests of the matrix block: one zero-filled allocation whose row pointers
// address consecutive rows of the element area.
#include "segment/word_matrix.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using tavu::matrix_alloc;
using tavu::matrix_free;

TEST(MatrixAlloc, ThreeByThreePointersStartNullInConsecutiveRows) {
  void** block = matrix_alloc(3, 3, sizeof(void*));
  ASSERT_NE(nullptr, block);
  // The element area follows the three row pointers.
  void** elements = block + 3;
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(static_cast<void*>(elements + 3 * r), block[r]) << "row " << r;
    void** row = static_cast<void**>(block[r]);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(nullptr, row[c]);
  }
  // Rows do not overlap: writing every element leaves the others alone.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      static_cast<void**>(block[r])[c] = &elements[3 * r + c];
    }
  }
  for (int e = 0; e < 9; ++e) EXPECT_EQ(&elements[e], elements[e]);
  matrix_free(block);
}

TEST(MatrixAlloc, RowsFollowTheColumnCountAndElementSize) {
  void** block = matrix_alloc(2, 5, 4);
  ASSERT_NE(nullptr, block);
  unsigned char* elements = reinterpret_cast<unsigned char*>(block + 2);
  EXPECT_EQ(static_cast<void*>(elements), block[0]);
  EXPECT_EQ(static_cast<void*>(elements + 20), block[1]);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(0, elements[i]);
  matrix_free(block);
}

TEST(MatrixAlloc, RefusesWhatCannotBeMade) {
  EXPECT_EQ(nullptr, matrix_alloc(-1, 3, 8));
  EXPECT_EQ(nullptr, matrix_alloc(3, -1, 8));
  EXPECT_EQ(nullptr, matrix_alloc(3, 3, -8));
  // Larger than any address space.
  EXPECT_EQ(nullptr, matrix_alloc(INT32_MAX, INT32_MAX, INT32_MAX));
  matrix_free(nullptr);
}

// Every scratch matrix starts all null, whatever the runs before it stored
// and noted, when it is smaller, larger or shaped otherwise than the one
// before (rows of one matrix lie where elements of another were); rows are
// consecutive, cols apart. Stores are noted in scattered spans, as the
// engine makes them, the diagonal always included.
TEST(RunScratch, MatrixStartsEmptyEveryTime) {
  tavu::run_scratch* s = tavu::run_scratch_new();
  ASSERT_NE(nullptr, s);
  const int sizes[][2] = {{5, 5}, {3, 3}, {9, 9},  {9, 9},  {1, 1},
                          {0, 0}, {7, 7}, {128, 128}, {2, 2}, {40, 40}};
  uint32_t seed = 1;
  for (const auto& size : sizes) {
    const int rows = size[0], cols = size[1];
    SCOPED_TRACE(rows);
    void** block = tavu::run_scratch_matrix(s, rows, cols);
    ASSERT_NE(nullptr, block);
    for (int r = 0; r < rows; ++r) {
      void** row = static_cast<void**>(block[r]);
      if (r > 0) {
        EXPECT_EQ(static_cast<void**>(block[r - 1]) + cols, row);
      }
      for (int c = 0; c < cols; ++c) ASSERT_EQ(nullptr, row[c]) << r << ' ' << c;
    }
    for (int r = 0; r < rows; ++r) {
      void** row = static_cast<void**>(block[r]);
      for (int c = r; c < cols; ++c) {
        seed = seed * 1103515245u + 12345u;
        if (c == r || (seed >> 16) % 4 == 0) {
          row[c] = block;  // left behind for the next matrix
          tavu::matrix_note(tavu::run_scratch_notes(s), &row[c]);
        }
      }
    }
  }
  EXPECT_EQ(nullptr, tavu::run_scratch_matrix(s, 3, -1));
  EXPECT_EQ(nullptr, tavu::run_scratch_matrix(s, 129, 1));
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
  void** block = tavu::run_scratch_matrix(s, 128, 128);
  ASSERT_NE(nullptr, block);
  tavu::matrix_notes* notes = tavu::run_scratch_notes(s);
  void** first = static_cast<void**>(block[0]);
  for (int k = 0; k < tavu::MATRIX_NOTE_ROOM; ++k) {
    first[0] = block;
    tavu::matrix_note(notes, &first[0]);
  }
  for (int r = 0; r < 128; ++r) {
    void** row = static_cast<void**>(block[r]);
    for (int c = 0; c < 128; ++c) {
      row[c] = block;
      tavu::matrix_note(notes, &row[c]);
    }
  }
  block = tavu::run_scratch_matrix(s, 128, 128);
  ASSERT_NE(nullptr, block);
  for (int r = 0; r < 128; ++r) {
    void** row = static_cast<void**>(block[r]);
    for (int c = 0; c < 128; ++c) ASSERT_EQ(nullptr, row[c]) << r << ' ' << c;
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
