// SPDX-License-Identifier: MIT
// segment/word_matrix.cc: the scratch a CJK run works in: its matrix,
// cells, entries and remembered answers.
#include "segment/word_matrix.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/mem_pool.h"

namespace tavu {
namespace {

constexpr int kScratchCells = RUN_MAX_CELLS;

// Elements of the largest matrix.
constexpr size_t kScratchElements = size_t{kScratchCells} * kScratchCells;

constexpr int kScratchAnswers = 1 << CHAR_ANSWER_PLACE_BITS;

}  // namespace

// The scratch's element block holds the elements of the largest matrix,
// all null but those noted since the matrix was last handed out; the row
// pointers are kept apart from it.
struct run_scratch {
  mem_pool* pool;
  word_entry** elements;  // kScratchElements, or null until the first matrix
  word_entry** rows_at[kScratchCells];
  int rows;  // of the current matrix
  int cols;
  matrix_notes notes;
  cell_span cells[kScratchCells];
  word_entry own_entries[kScratchCells];
  word_entry run_entries[RUN_ENTRY_ROOM];
  // Answers for single characters, and the stack and rule set they came
  // from (valid false: none yet, or forgotten).
  const void* answers_for;
  const void* answers_rules;
  bool answers_valid;
  char_answer answers[kScratchAnswers];
};

run_scratch* run_scratch_new() {
  run_scratch* s =
      static_cast<run_scratch*>(std::calloc(1, sizeof(run_scratch)));
  if (s == nullptr) return nullptr;
  s->pool = mem_pool_create();
  if (s->pool == nullptr) {
    std::free(s);
    return nullptr;
  }
  return s;
}

void run_scratch_free(run_scratch* scratch) {
  if (scratch == nullptr) return;
  mem_pool_destroy(scratch->pool);
  std::free(scratch->elements);
  std::free(scratch);
}

mem_pool* run_scratch_begin(run_scratch* scratch, const void* dicts,
                            const void* rules) {
  mem_pool_reset(scratch->pool);
  if (!scratch->answers_valid || scratch->answers_for != dicts ||
      scratch->answers_rules != rules) {
    std::memset(scratch->answers, 0, sizeof scratch->answers);
    scratch->answers_for = dicts;
    scratch->answers_rules = rules;
    scratch->answers_valid = true;
  }
  return scratch->pool;
}

char_answer* run_scratch_answers(run_scratch* scratch) {
  return scratch->answers;
}

void run_scratch_forget_answers(run_scratch* scratch) {
  if (scratch != nullptr) scratch->answers_valid = false;
}

cell_span* run_scratch_cells(run_scratch* scratch) { return scratch->cells; }

word_entry* run_scratch_own_entries(run_scratch* scratch) {
  return scratch->own_entries;
}

word_entry*** run_scratch_matrix(run_scratch* scratch, int rows, int cols) {
  if (rows < 0 || cols < 0 || rows > kScratchCells || cols > kScratchCells) {
    return nullptr;
  }
  if (scratch->elements == nullptr) {
    // Made once, all null; from then on only noted elements are cleared.
    scratch->elements = static_cast<word_entry**>(
        std::calloc(kScratchElements, sizeof(word_entry*)));
    if (scratch->elements == nullptr) return nullptr;
  } else if (scratch->notes.count > MATRIX_NOTE_ROOM) {
    std::memset(scratch->elements, 0,
                static_cast<size_t>(scratch->rows) * scratch->cols *
                    sizeof(word_entry*));
  } else {
    for (int k = 0; k < scratch->notes.count; ++k) {
      *scratch->notes.at[k] = nullptr;
    }
  }
  scratch->notes.count = 0;
  for (int r = 0; r < rows; ++r) {
    scratch->rows_at[r] = scratch->elements + static_cast<size_t>(r) * cols;
  }
  scratch->rows = rows;
  scratch->cols = cols;
  return scratch->rows_at;
}

matrix_notes* run_scratch_notes(run_scratch* scratch) {
  return &scratch->notes;
}

word_entry* run_scratch_run_entries(run_scratch* scratch) {
  return scratch->run_entries;
}

}  // namespace tavu
