// SPDX-License-Identifier: MIT
// segment/word_matrix.cc: the scratch a CJK run works in: its matrix,
// cells, entries and remembered answers.
#include "segment/word_matrix.h"

#include <algorithm>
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
// all null but those noted since the matrix was last handed out and the
// last matrix's diagonal; every matrix has its rows kScratchCells apart, so
// the row pointers are set once.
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
  char_slot* slots;         // CHAR_SLOTS
  uint8_t slot_generation;  // 1 to CHAR_SLOT_LAST_GENERATION
};

run_scratch* run_scratch_new() {
  run_scratch* s =
      static_cast<run_scratch*>(std::calloc(1, sizeof(run_scratch)));
  if (s == nullptr) return nullptr;
  s->pool = mem_pool_create();
  // Pages of zeros from the system: memory only where characters are
  // answered.
  s->slots =
      static_cast<char_slot*>(std::calloc(CHAR_SLOTS, sizeof(char_slot)));
  if (s->pool == nullptr || s->slots == nullptr) {
    mem_pool_destroy(s->pool);
    std::free(s->slots);
    std::free(s);
    return nullptr;
  }
  s->slot_generation = 1;
  return s;
}

void run_scratch_free(run_scratch* scratch) {
  if (scratch == nullptr) return;
  mem_pool_destroy(scratch->pool);
  std::free(scratch->elements);
  std::free(scratch->slots);
  std::free(scratch);
}

mem_pool* run_scratch_begin(run_scratch* scratch, const void* dicts,
                            const void* rules) {
  mem_pool_reset(scratch->pool);
  if (!scratch->answers_valid || scratch->answers_for != dicts ||
      scratch->answers_rules != rules) {
    std::memset(scratch->answers, 0, sizeof scratch->answers);
    if (scratch->slot_generation == CHAR_SLOT_LAST_GENERATION) {
      std::memset(scratch->slots, 0, CHAR_SLOTS * sizeof(char_slot));
      scratch->slot_generation = 1;
    } else {
      ++scratch->slot_generation;
    }
    scratch->answers_for = dicts;
    scratch->answers_rules = rules;
    scratch->answers_valid = true;
  }
  return scratch->pool;
}

char_answer* run_scratch_answers(run_scratch* scratch) {
  return scratch->answers;
}

char_slot* run_scratch_slots(run_scratch* scratch, uint8_t* generation) {
  *generation = scratch->slot_generation;
  return scratch->slots;
}

int char_slot_bytes(int k, char out[3]) {
  if (k >= CHAR_SLOTS_HAN) {
    const int d = k - CHAR_SLOTS_HAN;
    out[0] = static_cast<char>(0x81 + d / 191);
    out[1] = static_cast<char>(0x40 + d % 191);
    return 2;
  }
  const int cp = 0x4E00 + k;
  out[0] = static_cast<char>(0xE0 | cp >> 12);
  out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

uint8_t char_answer_section(const rule_set* rules, const rule_section* s) {
  if (rules == nullptr || s == nullptr) return 0;
  return static_cast<uint8_t>(s - rules->sections + 1);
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
    for (int r = 0; r < kScratchCells; ++r) {
      scratch->rows_at[r] = scratch->elements + size_t{kScratchCells} * r;
    }
  } else if (scratch->notes.count > MATRIX_NOTE_ROOM) {
    std::memset(scratch->elements, 0,
                size_t{kScratchCells} * scratch->rows * sizeof(word_entry*));
  } else {
    for (int k = 0; k < scratch->notes.count; ++k) {
      *scratch->notes.at[k] = nullptr;
    }
    // The diagonal, noted or not.
    const int diagonal = std::min(scratch->rows, scratch->cols);
    constexpr size_t step = size_t{kScratchCells} + 1;
    for (int i = 0; i < diagonal; ++i) scratch->elements[i * step] = nullptr;
  }
  scratch->notes.count = 0;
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
