// segment/word_matrix.cc: the one-block matrix of a CJK run.
#include "segment/word_matrix.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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

}  // namespace tavu
