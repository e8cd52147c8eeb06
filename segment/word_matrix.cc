// segment/word_matrix.cc: the one-block matrix of a CJK run.
#include "segment/word_matrix.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dict/mem_pool.h"

namespace tavu {

void** matrix_alloc(int rows, int cols, int elem_size) {
  if (rows < 0 || cols < 0 || elem_size < 0) return nullptr;
  // Row pointers first, then the elements, in one zero-filled block, so a
  // run costs one allocation and every entry starts out null.
  const size_t head = static_cast<size_t>(rows) * sizeof(void*);
  const size_t row_bytes =
      static_cast<size_t>(cols) * static_cast<size_t>(elem_size);
  if (rows > 0 && row_bytes > (SIZE_MAX - head - 1) / rows) return nullptr;
  const size_t body = static_cast<size_t>(rows) * row_bytes;
  // A zero-sized request still yields a block that matrix_free accepts.
  void** block = static_cast<void**>(std::calloc(1, head + body + 1));
  if (block == nullptr) return nullptr;
  unsigned char* elements = reinterpret_cast<unsigned char*>(block) + head;
  for (int r = 0; r < rows; ++r) {
    block[r] = elements + static_cast<size_t>(r) * row_bytes;
  }
  return block;
}

void matrix_free(void** matrix) { std::free(matrix); }

namespace {

constexpr int kScratchCells = RUN_MAX_CELLS;

// Row pointers and elements of the largest matrix.
constexpr size_t kScratchBlock =
    kScratchCells * sizeof(void*) +
    size_t{kScratchCells} * kScratchCells * sizeof(void*);

constexpr int kScratchAnswers = 1 << CHAR_ANSWER_PLACE_BITS;

}  // namespace

// The scratch's matrix block holds room for 128 row pointers and behind it
// the elements of a matrix of 128 by 128, all null but those noted since
// the block was last handed out.
struct run_scratch {
  mem_pool* pool;
  void** block;  // kScratchBlock bytes, or null until the first matrix
  int rows;      // of the current matrix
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
  std::free(scratch->block);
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

void** run_scratch_matrix(run_scratch* scratch, int rows, int cols) {
  if (rows < 0 || cols < 0 || rows > kScratchCells || cols > kScratchCells) {
    return nullptr;
  }
  // The elements always start behind room for 128 row pointers, so that
  // no element of one matrix is ever a row pointer of the next.
  if (scratch->block == nullptr) {
    // Made once, all null; from then on only noted elements are cleared.
    scratch->block = static_cast<void**>(std::calloc(1, kScratchBlock));
    if (scratch->block == nullptr) return nullptr;
  } else if (scratch->notes.count > MATRIX_NOTE_ROOM) {
    std::memset(scratch->block + kScratchCells, 0,
                static_cast<size_t>(scratch->rows) * scratch->cols *
                    sizeof(void*));
  } else {
    for (int k = 0; k < scratch->notes.count; ++k) {
      *scratch->notes.at[k] = nullptr;
    }
  }
  scratch->notes.count = 0;
  void** block = scratch->block;
  void** elements = block + kScratchCells;
  for (int r = 0; r < rows; ++r) {
    block[r] = elements + static_cast<size_t>(r) * cols;
  }
  scratch->rows = rows;
  scratch->cols = cols;
  return block;
}

matrix_notes* run_scratch_notes(run_scratch* scratch) {
  return &scratch->notes;
}

word_entry* run_scratch_run_entries(run_scratch* scratch) {
  return scratch->run_entries;
}

}  // namespace tavu
