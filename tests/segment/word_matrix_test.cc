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

// A scratch matrix is laid out as matrix_alloc lays it out, and every
// request starts zero-filled, whatever the run before it left behind, when
// the block is reused (smaller) as when it grows.
TEST(RunScratch, MatrixStartsEmptyEveryTime) {
  tavu::run_scratch* s = tavu::run_scratch_new();
  ASSERT_NE(nullptr, s);
  const int sizes[] = {5, 3, 9, 9, 1, 0, 7};
  for (int n : sizes) {
    SCOPED_TRACE(n);
    void** block = tavu::run_scratch_matrix(s, n, n, sizeof(void*));
    ASSERT_NE(nullptr, block);
    void** elements = block + n;
    for (int r = 0; r < n; ++r) {
      EXPECT_EQ(static_cast<void*>(elements + n * r), block[r]);
      for (int c = 0; c < n; ++c) {
        EXPECT_EQ(nullptr, static_cast<void**>(block[r])[c]);
        static_cast<void**>(block[r])[c] = block;  // left for the next run
      }
    }
  }
  EXPECT_EQ(nullptr, tavu::run_scratch_matrix(s, 3, -1, 8));
  ASSERT_NE(nullptr, tavu::run_scratch_cells(s));
  ASSERT_NE(nullptr, tavu::run_scratch_begin(s));
  tavu::run_scratch_free(s);
  tavu::run_scratch_free(nullptr);
}

}  // namespace
