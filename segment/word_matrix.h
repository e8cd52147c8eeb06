/* SPDX-License-Identifier: MIT */
// segment/word_matrix.h: the per-run tables of the CJK engine.
//
// Cells are the run's multi-byte characters and maximal stretches of
// single-byte characters, numbered 0 to t-1. Matrix entry (i, j) is the word
// of cells i to j; (i, i) is the cell's own entry, which always exists.
#ifndef TAVU_SEGMENT_WORD_MATRIX_H_
#define TAVU_SEGMENT_WORD_MATRIX_H_

#include <cstdint>

#include "rules/rule_set.h"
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
  WORD_SCORED = 0x04,        // word entries: took part in a scored path
  WORD_PREFIX_RULE = 0x08,   // word entries: made by a one-cell prefix rule
  CELL_STARTS_WORD = 0x10,   // own entries: a word begins here
  CELL_IN_WORD = 0x20,       // own entries: covered by an earlier word
  CELL_SINGLE_BYTES = 0x40,  // own entries: a stretch of single bytes
};
static_assert(((WORD_SCORED | WORD_PREFIX_RULE | CELL_STARTS_WORD |
                CELL_IN_WORD | CELL_SINGLE_BYTES) &
               (ENTRY_IS_WORD | ENTRY_HAS_LONGER)) == 0,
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
  uint8_t section;  // char_answer_section
  word_entry entry;
};

// A section of a rule set as an answer keeps it: its index in the set's
// sections plus 1, 0 for none.
uint8_t char_answer_section(const rule_set* rules, const rule_section* s);

// The section an answer keeps, null for none. Requires: section is 0, or
// rules is the set the answer was made with.
inline const rule_section* char_answer_section_of(const rule_set* rules,
                                                  uint8_t section) {
  return section != 0 ? &rules->sections[section - 1] : nullptr;
}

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

// The characters most texts are made of have a slot each instead of a
// place among the 4096, so that their answers never push one another out:
// in UTF-8 the unified ideographs (U+4E00 to U+9FFF), and every character
// of two bytes whose first byte is 0x81 to 0xFE and second 0x40 to 0xFE
// (GBK and Big5; UTF-8's two-byte characters fall there too). Slots are
// keyed by bytes, not by charset: no two strings share one. Others (kana,
// punctuation, the full-width forms: few of them in a text) keep the places.
constexpr int CHAR_SLOTS_HAN = 0x5200;        // U+4E00 to U+9FFF
constexpr int CHAR_SLOTS_DOUBLE = 126 * 191;  // 0x81-0xFE, 0x40-0xFE
constexpr int CHAR_SLOTS = CHAR_SLOTS_HAN + CHAR_SLOTS_DOUBLE;

// The slot of the character of len bytes whose bytes (char_answer_bytes)
// are given, or -1 when it has none (it is remembered among the places).
inline int char_slot_index(uint32_t bytes, int len) {
  if (len == 3) {
    // 1110xxxx 10xxxxxx 10xxxxxx, the first byte lowest.
    if ((bytes & 0xC0C0F0u) != 0x8080E0u) return -1;
    const uint32_t cp =
        (bytes & 0x0Fu) << 12 | (bytes >> 2 & 0xFC0u) | (bytes >> 16 & 0x3Fu);
    const uint32_t k = cp - 0x4E00u;
    return k < static_cast<uint32_t>(CHAR_SLOTS_HAN) ? static_cast<int>(k) : -1;
  }
  if (len == 2) {
    const uint32_t lead = (bytes & 0xFFu) - 0x81u;
    const uint32_t trail = (bytes >> 8) - 0x40u;
    if (lead < 126u && trail < 191u) {
      return CHAR_SLOTS_HAN + static_cast<int>(lead * 191u + trail);
    }
  }
  return -1;
}

// The bytes of the character of slot k (0 <= k < CHAR_SLOTS) into out:
// their count, 2 or 3. char_slot_index gives k back.
int char_slot_bytes(int k, char out[3]);

// A character's answer in its slot: the entry the dictionaries gave, and
// what the rule set says of it (as char_answer keeps them). The slots
// outlive the answers: an answer holds when its mark is the scratch's
// current generation (char_slot_mark), so forgetting them all is a new
// generation, and no page of the slots is touched but by a character.
struct char_slot {
  word_entry entry;   // valid when found
  uint8_t mark;       // generation << 1 | found; 0: never answered
  uint8_t section;    // char_answer_section
  uint8_t rule_head;  // rule_may_begin_word
  uint8_t unused;
};
static_assert(sizeof(char_slot) == 16, "four slots to a cache line");

// Generations run from 1 to this; past it the slots are cleared and the
// count starts again.
constexpr uint8_t CHAR_SLOT_LAST_GENERATION = 127;

inline uint8_t char_slot_mark(uint8_t generation, bool found) {
  return static_cast<uint8_t>(generation << 1 | (found ? 1 : 0));
}

// Whether the slot holds an answer of this generation.
inline bool char_slot_holds(const char_slot* a, uint8_t generation) {
  return a->mark >> 1 == generation;
}

// The scratch's CHAR_SLOTS slots (made with the scratch) and, in
// *generation, the generation whose answers they hold.
char_slot* run_scratch_slots(run_scratch* scratch, uint8_t* generation);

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
// addressing element r * RUN_MAX_CELLS of an element area. Valid until the next
// call or the scratch's release. Null when the heap is exhausted or the size is
// out of range. Only the elements noted since the previous call and the
// previous matrix's diagonal are cleared, so every store into the matrix
// off its diagonal must be noted.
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
