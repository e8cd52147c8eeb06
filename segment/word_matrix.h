/* SPDX-License-Identifier: MIT */
// segment/word_matrix.h: the per-run tables of the CJK engine.
//
// Cells are the run's multi-byte characters and maximal stretches of
// single-byte characters, numbered 0 to t-1. Matrix entry (i, j) is the word
// of cells i to j; (i, i) is the cell's own entry, which always exists.
#ifndef TAVU_SEGMENT_WORD_MATRIX_H_
#define TAVU_SEGMENT_WORD_MATRIX_H_

#include <cstdint>

#include "segment/run_context.h"
#include "store/word_entry.h"

namespace tavu {

struct cell_span {
  int32_t start;  // offset of the cell's first byte in the text
  int32_t end;    // offset just past its last byte
};

// Engine bits in the flag byte of matrix entries (beside ENTRY_IS_WORD 0x01
// and ENTRY_HAS_LONGER 0x02), each with its own value.
enum : unsigned char {
  WORD_SCORED = 0x04,       // word entries: took part in a scored path
  WORD_PREFIX_RULE = 0x08,  // word entries: made by a one-cell prefix rule
  CELL_STARTS_WORD = 0x10,  // own entries: a word begins here
  CELL_IN_WORD = 0x20,      // own entries: covered by an earlier word
  CELL_SINGLE_BYTES = 0x40, // own entries: a stretch of single bytes
};
static_assert(((WORD_SCORED | WORD_PREFIX_RULE | CELL_STARTS_WORD |
                CELL_IN_WORD | CELL_SINGLE_BYTES) &
               (ENTRY_IS_WORD | ENTRY_HAS_LONGER | ENTRY_OWNED_COPY)) == 0,
              "engine bits are apart from the dictionary's");

struct mem_pool;

// Cells of the longest run (the driver's bound on a run's characters is at
// most one below its count): the rows and columns of the largest matrix.
constexpr int RUN_MAX_CELLS = RUN_MAX_CHARS + 1;

// The memory a handle keeps from one CJK run to the next, so that a run
// allocates none of its own: a pool emptied between runs, a matrix block
// that grows to the largest run seen, and room for the cells.
struct run_scratch;

// A new scratch with its pool, or null when the heap is exhausted. Release
// it with run_scratch_free (null is fine).
run_scratch* run_scratch_new();
void run_scratch_free(run_scratch* scratch);

// The pool, emptied of what the previous run carved from it. dicts and
// rules are the dictionary stack and rule set of the run: answers
// remembered for others are forgotten.
mem_pool* run_scratch_begin(run_scratch* scratch, const void* dicts,
                            const void* rules);

// Characters of at most this many bytes have their answers remembered.
constexpr int CHAR_ANSWER_MAX_BYTES = 4;

struct rule_section;

// One remembered answer for a character of one to four bytes: its bytes
// (the first byte lowest), their count (0: an empty place), whether the
// dictionary knew the character, the entry it gave, and what the rule set
// says of it: its section (null without one) and whether a longer rule
// word may begin with it (rule_may_begin_word).
struct char_answer {
  uint32_t bytes;
  uint8_t len;
  uint8_t found;
  uint8_t rule_head;
  word_entry entry;
  const rule_section* section;
};

// The bytes of a character of len bytes (1 to 4) as char_answer keeps them.
inline uint32_t char_answer_bytes(const char* s, int len) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(s);
  switch (len) {
    case 4:
      return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    case 3:
      return b[0] | b[1] << 8 | b[2] << 16;
    case 2:
      return b[0] | b[1] << 8;
    default:
      return b[0];
  }
}

// Places for remembered character answers: 4096 of them, chosen by the
// character's bytes.
constexpr int CHAR_ANSWER_PLACE_BITS = 12;

// The remembered character answers of the scratch.
char_answer* run_scratch_answers(run_scratch* scratch);

// The place of the character whose bytes (char_answer_bytes) are given
// among the remembered answers: it holds the character's answer when its
// bytes and count match, and is the place to remember it in otherwise.
inline char_answer* char_answer_place(char_answer* answers, uint32_t bytes) {
  return &answers[(bytes * 0x9E3779B1u) >> (32 - CHAR_ANSWER_PLACE_BITS)];
}

// Forgets every remembered answer (the handle's dictionaries or rules
// changed).
void run_scratch_forget_answers(run_scratch* scratch);

// Room for RUN_MAX_CELLS cells, the most rows and columns of a matrix.
cell_span* run_scratch_cells(run_scratch* scratch);

// Room for the own entries of RUN_MAX_CELLS cells.
word_entry* run_scratch_own_entries(run_scratch* scratch);

// The elements stored into since the scratch last handed out a matrix,
// so that the next one clears just those: room for every element of the
// largest matrix, and a count that passes the room only if a run stores
// more often (then the whole previous matrix is cleared).
constexpr int MATRIX_NOTE_ROOM = RUN_MAX_CELLS * RUN_MAX_CELLS;
struct matrix_notes {
  int count;
  word_entry** at[MATRIX_NOTE_ROOM];
};

// A matrix of entry pointers, rows by cols (at most RUN_MAX_CELLS each),
// all null, in memory kept by the scratch: rows row pointers, row r
// addressing element r * cols of an element area. Valid until the next call
// or the scratch's release. Null when the heap is exhausted or the size is
// out of range. Only the elements noted since the previous call are
// cleared, so every store into the matrix must be noted.
word_entry*** run_scratch_matrix(run_scratch* scratch, int rows, int cols);

// Where the stores into the current matrix are noted.
matrix_notes* run_scratch_notes(run_scratch* scratch);

// Notes a store into the element at element.
inline void matrix_note(matrix_notes* notes, word_entry** element) {
  if (notes->count < MATRIX_NOTE_ROOM) {
    notes->at[notes->count++] = element;
  } else {
    notes->count = MATRIX_NOTE_ROOM + 1;
  }
}

// Room for entries that a run makes (words of the matrix), taken from the
// front: run_scratch_begin gives all of it back. A run that needs more
// takes them from the pool.
constexpr int RUN_ENTRY_ROOM = 1024;
word_entry* run_scratch_run_entries(run_scratch* scratch);

}  // namespace tavu

#endif  // TAVU_SEGMENT_WORD_MATRIX_H_
