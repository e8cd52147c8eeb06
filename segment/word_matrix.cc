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

struct run_scratch {
  mem_pool* pool;
  void** block;  // the matrix block, block_size bytes
  size_t block_size;
  cell_span cells[128];
};

run_scratch* run_scratch_new() {
  run_scratch* s = static_cast<run_scratch*>(std::calloc(1, sizeof(run_scratch)));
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

mem_pool* run_scratch_begin(run_scratch* scratch) {
  mem_pool_reset(scratch->pool);
  return scratch->pool;
}

cell_span* run_scratch_cells(run_scratch* scratch) { return scratch->cells; }

void** run_scratch_matrix(run_scratch* scratch, int rows, int cols,
                          int elem_size) {
  if (rows < 0 || cols < 0 || elem_size < 0) return nullptr;
  const size_t head = static_cast<size_t>(rows) * sizeof(void*);
  const size_t row_bytes =
      static_cast<size_t>(cols) * static_cast<size_t>(elem_size);
  if (rows > 0 && row_bytes > (SIZE_MAX - head - 1) / rows) return nullptr;
  const size_t body = static_cast<size_t>(rows) * row_bytes;
  const size_t need = head + body + 1;
  if (need > scratch->block_size) {
    void** grown = static_cast<void**>(std::malloc(need));
    if (grown == nullptr) return nullptr;
    std::free(scratch->block);
    scratch->block = grown;
    scratch->block_size = need;
  }
  void** block = scratch->block;
  unsigned char* elements = reinterpret_cast<unsigned char*>(block) + head;
  std::memset(elements, 0, body);
  for (int r = 0; r < rows; ++r) {
    block[r] = elements + static_cast<size_t>(r) * row_bytes;
  }
  return block;
}

}  // namespace tavu
