// SPDX-License-Identifier: MIT
// Tests of the run scratch: matrices that start all null whatever the run
// before stored, and remembered character answers.
#include "segment/word_matrix.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Every scratch matrix starts all null, whatever the runs before it stored
// and noted, when it is smaller, larger or shaped otherwise than the one
// before; rows are RUN_MAX_CELLS elements apart. Stores are noted in scattered
// spans, as the engine makes them; stores into the diagonal, which need no
// note, are noted for every other matrix.
TEST(RunScratch, MatrixStartsEmptyEveryTime) {
  tavu::run_scratch* s = tavu::run_scratch_new();
  ASSERT_NE(nullptr, s);
  const int sizes[][2] = {{5, 5},  {3, 3},     {9, 9}, {9, 9},
                          {1, 1},  {0, 0},     {7, 7}, {6, 11},
                          {12, 5}, {128, 128}, {2, 2}, {40, 40}};
  uint32_t seed = 1;
  tavu::word_entry left_behind{};
  bool note_diagonal = false;
  for (const auto& size : sizes) {
    const int rows = size[0], cols = size[1];
    note_diagonal = !note_diagonal;
    SCOPED_TRACE(rows);
    tavu::word_entry*** m = tavu::run_scratch_matrix(s, rows, cols);
    ASSERT_NE(nullptr, m);
    for (int r = 0; r < rows; ++r) {
      tavu::word_entry** row = m[r];
      if (r > 0) {
        EXPECT_EQ(m[r - 1] + tavu::RUN_MAX_CELLS, row);
      }
      for (int c = 0; c < cols; ++c) ASSERT_EQ(nullptr, row[c]) << r << ' ' << c;
    }
    for (int r = 0; r < rows; ++r) {
      tavu::word_entry** row = m[r];
      for (int c = r; c < cols; ++c) {
        seed = seed * 1103515245u + 12345u;
        if (c == r || (seed >> 16) % 4 == 0) {
          row[c] = &left_behind;  // for the next matrix to clear
          if (c != r || note_diagonal) {
            tavu::matrix_note(tavu::run_scratch_notes(s), &row[c]);
          }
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
  const int slot = tavu::char_slot_index(tavu::char_answer_bytes(ch, 3), 3);
  ASSERT_GE(slot, 0);
  auto remember = [&] {
    tavu::char_answer* a =
        tavu::char_answer_place(tavu::run_scratch_answers(s),
                                tavu::char_answer_bytes(ch, 3));
    a->bytes = tavu::char_answer_bytes(ch, 3);
    a->len = 3;
    a->found = 1;
    uint8_t generation;
    tavu::char_slot* slots = tavu::run_scratch_slots(s, &generation);
    slots[slot].mark = tavu::char_slot_mark(generation, true);
  };
  // In its place and in its slot alike.
  auto remembered = [&] {
    const tavu::char_answer* a =
        tavu::char_answer_place(tavu::run_scratch_answers(s),
                                tavu::char_answer_bytes(ch, 3));
    const bool in_place =
        a->len == 3 && a->bytes == tavu::char_answer_bytes(ch, 3);
    uint8_t generation;
    const tavu::char_slot* slots = tavu::run_scratch_slots(s, &generation);
    const bool in_slot = tavu::char_slot_holds(&slots[slot], generation);
    EXPECT_EQ(in_place, in_slot);
    return in_place;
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
  // An answer of one generation is never taken for one of a later, however
  // many changes come between (the count of generations starts again).
  remember();
  for (int change = 0; change < 3 * tavu::CHAR_SLOT_LAST_GENERATION;
       ++change) {
    tavu::run_scratch_begin(s, change % 2 == 0 ? &one : &other, nullptr);
    ASSERT_FALSE(remembered()) << change;
  }
  tavu::run_scratch_forget_answers(nullptr);
  tavu::run_scratch_free(s);
}

// Every slot is the slot of exactly one string: its bytes lead back to it,
// and strings outside the slots' blocks, or not well formed, have none.
TEST(CharSlots, EachSlotHasOneString) {
  for (int k = 0; k < tavu::CHAR_SLOTS; ++k) {
    char bytes[4];
    const int len = tavu::char_slot_bytes(k, bytes);
    ASSERT_EQ(k, tavu::char_slot_index(tavu::char_answer_bytes(bytes, len), len))
        << k;
  }
  struct none_case {
    const char* bytes;
    int len;
  };
  const none_case none[] = {
      {"\xE4\xB7\xBF", 3},  // U+4DFF, just before the block
      {"\xEA\x80\x80", 3},  // U+A000, just after it
      {"\xE3\x80\x82", 3},  // U+3002, punctuation: a place
      {"\xE4\x38\xAD", 3},  // a second byte that continues nothing
      {"\xE4\xB8\x2D", 3},
      {"\xF4\xB8\xAD", 3},  // the first byte of a four-byte character
      {"\x80\x40", 2},       // below the double-byte leads
      {"\xFF\x40", 2},
      {"\x81\x3F", 2},       // second byte out of range
      {"\x81\xFF", 2},
      {"a", 1},
      {"\xF0\xA0\x80\x80", 4},
  };
  for (const none_case& c : none) {
    EXPECT_EQ(-1, tavu::char_slot_index(tavu::char_answer_bytes(c.bytes, c.len),
                                        c.len))
        << c.bytes;
  }
}

}  // namespace
