// SPDX-License-Identifier: MIT
// segment/cjk_run.cc: segmenting one run of multi-byte characters.
//
// The run is divided into cells (a multi-byte character, or a stretch of
// the single-byte letters and digits the driver let in), every cell gets its
// own entry, and the word matrix receives every dictionary word of two or
// more cells and the words that the rule set's prefix and suffix sections
// make. The run is then cut into stretches of overlapping words, each cut
// along its best path, and the cells outside every word are emitted alone.
#include "segment/cjk_run.h"

#include "base/char_width.h"
#include "base/key_hash.h"
#include "base/mem_pool.h"
#include "dict/dict_stack.h"
#include "rules/rule_query.h"
#include "rules/rule_set.h"
#include "segment/best_path.h"
#include "segment/emit.h"
#include "segment/token_sink.h"
#include "segment/word_matrix.h"
#include "store/frozen_index.h"
#include "store/word_entry.h"

namespace tavu {
namespace {

// Path bytes (cells - 1, with 0xFF as the end mark) rely on the bound.
constexpr int kMaxCells = RUN_MAX_CELLS;

// A token's byte_len holds 8 bits, so no word of the matrix is longer: a
// word made by a rule stops growing before its bytes would pass this.
constexpr int kMaxTokenBytes = 255;

// How many rows ahead the scan for words asks for what its first lookups
// will read.
constexpr int kRowsAhead = 4;

// The dictionary lookups of one run's cells: what the scans for words
// prefetch and ask. When the dictionary is one tree in memory its index is
// searched inline; for every stack the hashes of each row's pair and
// triple are computed once, when they are prefetched.
struct word_lookup {
  // The hash arrays are left unset: a row's are written before they are
  // read.
  word_lookup(const segment_input& input, const cell_span* c, int cell_count)
      : in(input), cells(c), t(cell_count) {}

  const segment_input& in;
  const cell_span* cells;
  int t;
  const frozen_index* index = nullptr;
  uint64_t pair_hash[kMaxCells];
  uint64_t triple_hash[kMaxCells];

  const char* bytes_of(int c) const { return in.text + cells[c].start; }
  int len_of(int first, int last) const {
    return cells[last].end - cells[first].start;
  }

  // What the first two lookups of row c will read: its pair and triple,
  // whose hashes the lookups then take from here. kIndex: the stack is one
  // tree in memory, whose index is searched inline.
  template <bool kIndex>
  [[gnu::always_inline]] void prefetch_row(int c) {
    if (c + 1 >= t) return;
    pair_hash[c] = key_hash(bytes_of(c), len_of(c, c + 1));
    if (kIndex) {
      index_prefetch(index, pair_hash[c]);
      if (c + 2 >= t) return;
      triple_hash[c] = key_hash(bytes_of(c), len_of(c, c + 2));
      index_prefetch(index, triple_hash[c]);
      return;
    }
    if (c + 2 < t) triple_hash[c] = key_hash(bytes_of(c), len_of(c, c + 2));
    if (len_of(c, c + 1) > kMaxTokenBytes) return;
    dict_stack_prefetch_hashed(in.dicts, len_of(c, c + 1), pair_hash[c]);
    if (c + 2 >= t || len_of(c, c + 2) > kMaxTokenBytes) return;
    dict_stack_prefetch_hashed(in.dicts, len_of(c, c + 2), triple_hash[c]);
  }

  // The hash of the key of cells u to v, of len bytes.
  uint64_t hash_of(int u, int v, int len) const {
    return v == u + 1   ? pair_hash[u]
           : v == u + 2 ? triple_hash[u]
                        : key_hash(bytes_of(u), len);
  }

  // The dictionaries' entry for cells u to v in *d: false when none.
  template <bool kIndex>
  [[gnu::always_inline]] bool find_word(int u, int v, word_entry* d) const {
    const int len = len_of(u, v);
    if (kIndex) {
      const uint64_t hash = hash_of(u, v, len);
      const int found = dict_index_find(index, bytes_of(u), len, hash, d);
      if (found >= 0) return found == 1;
      return dict_stack_find_hashed(in.dicts, bytes_of(u), len, hash, d);
    }
    return dict_stack_find_hashed(in.dicts, bytes_of(u), len,
                                  hash_of(u, v, len), d);
  }
};

// The tables of the run being built, and the answer to "did an allocation
// fail" so that every step can give up at once.
struct run_build {
  run_build(const segment_input& input, run_scratch* s, mem_pool* p,
            const cell_span* c, int cell_count)
      : in(input), scratch(s), pool(p), cells(c), t(cell_count) {}

  const segment_input& in;
  run_scratch* scratch;
  mem_pool* pool;
  word_entry*** m = nullptr;
  const cell_span* cells;
  matrix_notes* notes = nullptr;
  word_entry* run_entries = nullptr;
  int entries_made = 0;
  int t;
  bool failed = false;
  // The rule sections of cells whose characters' answers are remembered
  // (char_answer_section; known false: to be asked of the rule set), and
  // whether a longer rule word may begin with them (read only where
  // known).
  uint8_t section[kMaxCells];
  bool section_known[kMaxCells];
  bool rule_head[kMaxCells];
  // Whether a cell of the run may trigger a one-cell rule (its section is
  // not known to be none), and whether one may begin a two-cell rule word:
  // when not, the rule phase has nothing to find and is not run.
  bool may_trigger = false;
  bool may_begin_pair = false;
  // Cells whose longest word is a two-cell name ("nr"): they stay open to
  // rules.
  bool nr_pair[kMaxCells];

  const char* bytes_of(int c) const { return in.text + cells[c].start; }
  int len_of(int first, int last) const {
    return cells[last].end - cells[first].start;
  }
  unsigned char& own_flags(int c) { return m[c][c]->flags; }

  // Every entry goes into the matrix here: the scratch learns what to
  // clear before the next run.
  void put(int i, int j, word_entry* e) {
    m[i][j] = e;
    matrix_note(notes, &m[i][j]);
  }

  // An entry for a word of the matrix: from the scratch's room while it
  // lasts, then from the pool.
  word_entry* new_entry() {
    if (entries_made < RUN_ENTRY_ROOM) return &run_entries[entries_made++];
    word_entry* e =
        static_cast<word_entry*>(mem_pool_alloc(pool, sizeof(word_entry)));
    if (e == nullptr) failed = true;
    return e;
  }

  void mark_in_word(int from, int to) {
    for (int c = from; c <= to; ++c) own_flags(c) |= CELL_IN_WORD;
  }

  // What the rule set says of the character of len bytes at ch, as its
  // remembered answer keeps it.
  uint8_t section_answer(const char* ch, int len) const {
    return in.rules != nullptr
               ? char_answer_section(in.rules,
                                     rule_section_of_word(in.rules, ch, len))
               : 0;
  }

  void make_entries();
  void find_words(word_lookup* look);
  template <bool kIndex>
  void scan_rows(word_lookup* look);
  void cut_stretches(emit_context* emit);
  void cut_stretch(emit_context* emit, int first, int last);
};

// The rule phases of a run: words that the rule set's prefix and suffix
// sections make of cells the dictionary phases left open, put into the
// run's matrix.
struct rule_words {
  run_build& r;

  // A cell that may trigger a one-cell rule or be joined by any rule: not
  // a stretch of single bytes (unless the rules take ASCII digits as
  // numbers and it is one), not a "#" character, and not the start of a
  // dictionary word other than a two-cell name.
  bool eligible(int c) {
    const unsigned char f = r.own_flags(c);
    if ((f & CELL_SINGLE_BYTES) && !ascii_number(c)) return false;
    if (r.m[c][c]->attr[0] == '#') return false;
    return !(f & CELL_STARTS_WORD) || r.nr_pair[c];
  }

  bool ascii_number(int c) const {
    if (!(r.in.options & RULE_OPTION_NUMBERS)) return false;
    for (int i = r.cells[c].start; i < r.cells[c].end; ++i) {
      if (!is_digit(static_cast<unsigned char>(r.in.text[i]))) return false;
    }
    return true;
  }

  bool joinable(const rule_section* s, int c) {
    if (c < 0 || c >= r.t || !eligible(c)) return false;
    if (r.section_known[c]) {
      return rule_section_allows(
                 s, char_answer_section_of(r.in.rules, r.section[c])) != 0;
    }
    return rule_neighbour_allowed(r.in.rules, s, r.bytes_of(c),
                                  r.len_of(c, c)) != 0;
  }

  // A rule word made of new cells joined to cells lo to hi, after hi when
  // forward, before lo otherwise: the number of joined cells, or 0 when the
  // rule does not apply (a required cell is missing or not joinable, or the
  // required cells alone would make the word too long).
  int rule_reach(const rule_section* s, int lo, int hi, bool forward) {
    const int n0 = s->znum_min > 0 ? s->znum_min : 1;
    int n = 0;
    while (n < n0 || may_grow(s, n)) {
      const int c = forward ? hi + n + 1 : lo - n - 1;
      const bool fits =
          c >= 0 && c < r.t &&
          (forward ? r.len_of(lo, c) : r.len_of(c, hi)) <= kMaxTokenBytes;
      if (!fits || !joinable(s, c)) return n < n0 ? 0 : n;
      ++n;
    }
    return n;
  }

  // Growth past the required cells: up to znum_max when it is set, without
  // limit when no count is set at all, not at all for a lone lower count.
  static bool may_grow(const rule_section* s, int n) {
    if (s->znum_max != 0) return n < s->znum_max;
    return s->znum_min == 0;
  }

  word_entry* rule_entry(const rule_section* s, unsigned char flags) {
    word_entry* e = r.new_entry();
    if (e == nullptr) return nullptr;
    e->tf = s->tf;
    e->idf = s->idf;
    e->flags = flags;
    e->attr[0] = s->attr[0];
    e->attr[1] = s->attr[1];
    e->attr[2] = '\0';
    return e;
  }

  // The rule section of cell c alone.
  const rule_section* section_of(int c) const {
    if (r.section_known[c]) {
      return char_answer_section_of(r.in.rules, r.section[c]);
    }
    return rule_section_of_word(r.in.rules, r.bytes_of(c), r.len_of(c, c));
  }

  void one_cell_rules();
  void two_cell_rules();
};

// The bounds of the cells from start up to end, at most count of them,
// into cells; returns how many. They come before any lookup, so that the
// dictionary can be asked to fetch what the lookups ahead will read while
// earlier ones are answered, and so that the matrix is made for the cells
// there are.
int make_bounds(const segment_input& in, int start, int end, int count,
                cell_span* cells) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.text);
  const char_width_table& widths = *in.widths;
  int t = 0;
  int o = start;
  while (o < end && t < count) {
    int cell_end;
    if (widths.width[s[o]] <= 1) {
      cell_end = o + 1;
      while (cell_end < end && widths.width[s[cell_end]] <= 1) ++cell_end;
    } else {
      // The driver never ends a run inside a character; should it, the
      // bytes past the run are not read.
      const int w = widths.width[s[o]];
      cell_end = w <= end - o ? o + w : end;
    }
    cells[t].start = o;
    cells[t].end = cell_end;
    ++t;
    o = cell_end;
  }
  return t;
}

// The own entry of a stretch of single bytes whose last byte is given.
[[gnu::always_inline]] inline void single_bytes_entry(word_entry* e,
                                                      unsigned char last) {
  e->tf = 0.5f;
  e->idf = 0.0f;
  e->flags = CELL_SINGLE_BYTES;
  // Letters last ("ab", "1a") make a Latin word, anything else not.
  e->attr[0] = is_letter(last) ? 'e' : 'u';
  e->attr[1] = 'n';
  e->attr[2] = '\0';
}

// The own entry of a character from the dictionaries' entry d for it, null
// when they hold none.
[[gnu::always_inline]] inline void character_entry(word_entry* e,
                                                   const word_entry* d) {
  if (d == nullptr) {
    e->tf = 0.5f;
    e->idf = 0.0f;
    e->flags = 0;
    e->attr[0] = 'u';
    e->attr[1] = 'n';
    e->attr[2] = '\0';
  } else {
    // Even a record kept only as the beginning of longer words gives the
    // character its stored values.
    *e = *d;
    e->flags = ENTRY_IS_WORD;
  }
}

// The answers of a run's characters as make_entries reads them. Lookups
// never change what the layers hold, so a character's answer never changes
// and answers are remembered from run to run (most characters of a text
// recur): in the character's slot when it has one, else among the places.
// The sections and rule-word beginnings of the cells are or'ed as they are
// read (a cell not remembered counts as both).
struct cell_answers {
  explicit cell_answers(run_build& build)
      : r(build),
        slots(run_scratch_slots(build.scratch, &generation)),
        places(run_scratch_answers(build.scratch)),
        remember(build.in.dicts != nullptr) {}

  run_build& r;
  uint8_t generation;
  char_slot* slots;
  char_answer* places;
  bool remember;
  uint32_t sections = 0;
  uint32_t heads = 0;

  // A cell whose answer is not remembered: the rule set is asked of it.
  void not_remembered() { sections = heads = 1; }

  // The remembered answer a (a slot or a place) of cell c.
  template <class Answer>
  [[gnu::always_inline]] void note(int c, const Answer* a) {
    r.section[c] = a->section;
    r.section_known[c] = true;
    r.rule_head[c] = a->rule_head != 0;
    sections |= a->section;
    heads |= a->rule_head;
  }

  // The dictionaries' entry for the character of cell c, of len bytes at
  // ch: null when they hold none; found is the room for one not
  // remembered.
  [[gnu::always_inline]] const word_entry* find(int c, const char* ch, int len,
                                                word_entry* found) {
    const uint32_t bytes =
        len <= CHAR_ANSWER_MAX_BYTES ? char_answer_bytes(ch, len) : 0;
    const int slot = remember ? char_slot_index(bytes, len) : -1;
    if (slot >= 0) return from_slot(c, &slots[slot], ch, len);
    if (remember && len <= CHAR_ANSWER_MAX_BYTES) {
      return from_place(c, char_answer_place(places, bytes), bytes, ch, len);
    }
    not_remembered();
    if (r.in.dicts != nullptr && dict_stack_find(r.in.dicts, ch, len, found)) {
      return found;
    }
    return nullptr;
  }

  [[gnu::always_inline]] const word_entry* from_slot(int c, char_slot* a,
                                                     const char* ch, int len) {
    if (!char_slot_holds(a, generation)) {
      const bool found = dict_stack_find(r.in.dicts, ch, len, &a->entry);
      a->mark = char_slot_mark(generation, found);
      a->section = r.section_answer(ch, len);
      a->rule_head = rule_may_begin_word(r.in.rules, ch, len);
    }
    note(c, a);
    return (a->mark & 1) ? &a->entry : nullptr;
  }

  [[gnu::always_inline]] const word_entry* from_place(int c, char_answer* a,
                                                      uint32_t bytes,
                                                      const char* ch, int len) {
    if (a->len != len || a->bytes != bytes) {
      a->bytes = bytes;
      a->len = static_cast<uint8_t>(len);
      a->found = dict_stack_find(r.in.dicts, ch, len, &a->entry);
      a->section = r.section_answer(ch, len);
      a->rule_head = rule_may_begin_word(r.in.rules, ch, len);
    }
    note(c, a);
    return a->found ? &a->entry : nullptr;
  }
};

// The cells' own entries.
void run_build::make_entries() {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.text);
  const char_width_table& widths = *in.widths;
  word_entry* own = run_scratch_own_entries(scratch);
  cell_answers answers(*this);
  for (int c = 0; c < t; ++c) {
    const int start = cells[c].start;
    word_entry* e = &own[c];
    section_known[c] = false;
    nr_pair[c] = false;
    if (widths.width[s[start]] <= 1) {
      single_bytes_entry(e, s[cells[c].end - 1]);
      answers.not_remembered();
    } else {
      word_entry found;
      character_entry(
          e, answers.find(c, in.text + start, cells[c].end - start, &found));
    }
    m[c][c] = e;  // the diagonal is cleared without notes
  }
  may_trigger = answers.sections != 0;
  may_begin_pair = answers.heads != 0;
}

// Every dictionary word of two or more cells, row by row; a row's scan goes
// on while the dictionary reports longer words.
void run_build::find_words(word_lookup* look) {
  if (in.dicts == nullptr) return;
  look->index = dict_stack_single_index(in.dicts);
  if (look->index != nullptr) {
    scan_rows<true>(look);
  } else {
    scan_rows<false>(look);
  }
}

// The rows' scans of find_words, kIndex as word_lookup takes it.
template <bool kIndex>
void run_build::scan_rows(word_lookup* look) {
  // The cell count held here, as the stores into entries' flag bytes could
  // otherwise be taken to change t. An entry that cannot be made ends the
  // scans at once (failed is set then).
  const int count = t;
  for (int u = 0; u < count && u < kRowsAhead; ++u)
    look->prefetch_row<kIndex>(u);
  for (int u = 0; u < count; ++u) {
    if (u + kRowsAhead < count) look->prefetch_row<kIndex>(u + kRowsAhead);
    int longest = -1;
    int v = u + 1;
    for (; v < count; ++v) {
      // A list imported into memory keeps words of any length, but a token
      // holds at most 255 bytes: such a word would come back cut short and
      // leave the rest of its text without tokens, so the row ends here.
      if (len_of(u, v) > kMaxTokenBytes) break;
      word_entry d;
      if (!look->find_word<kIndex>(u, v, &d)) break;
      const unsigned char flags = d.flags;
      // A word marked "!" stays out of the matrix, but longer words that
      // begin with it are still looked for.
      const bool excluded = d.attr[0] == '!' && d.attr[1] == '\0';
      if ((flags & ENTRY_IS_WORD) && !excluded) {
        word_entry* e = new_entry();
        if (e == nullptr) return;
        *e = d;
        put(u, v, e);
        own_flags(u) |= CELL_STARTS_WORD;
        mark_in_word(longest < 0 ? u + 1 : longest + 1, v);
        longest = v;
      }
      if (!(flags & ENTRY_HAS_LONGER)) break;
    }
    if (longest < 0) continue;
    word_entry* e = m[u][longest];
    if (longest == u + 1 && e->attr[0] == 'n' && e->attr[1] == 'r') {
      nr_pair[u] = true;
    }
    // The dictionary may know longer words that this run does not hold:
    // only the longest word of the row lacks the bit.
    if (v > longest) e->flags &= ~ENTRY_HAS_LONGER;
  }
}

// Single-cell rule words, left to right; later cells see the marks that
// earlier rule words left. An entry that cannot be made ends the phase at
// once, as in the next one.
void rule_words::one_cell_rules() {
  for (int i = 0; i < r.t;) {
    // A cell whose remembered answer has no section is passed at once.
    const bool none = r.section_known[i] && r.section[i] == 0;
    const rule_section* s = !none && eligible(i) ? section_of(i) : nullptr;
    if (s == nullptr) {
      ++i;
      continue;
    }
    const int n0 = s->znum_min > 0 ? s->znum_min : 1;
    if ((s->section_flags & SECTION_PREFIX) && i + n0 < r.t) {
      const int n = rule_reach(s, i, i, true);
      if (n == 0) {
        ++i;
        continue;
      }
      if (r.nr_pair[i]) {
        // A two-cell name stays unless the rule word reaches past it; then
        // the name is kept as a shorter word of the row.
        if (n == 1) {
          ++i;
          continue;
        }
        if (r.m[i][i + 1] != nullptr) r.m[i][i + 1]->flags |= ENTRY_HAS_LONGER;
      }
      const int last = i + n;
      word_entry* e = rule_entry(s, ENTRY_IS_WORD | WORD_PREFIX_RULE);
      if (e == nullptr) return;
      r.put(i, last, e);
      r.own_flags(i) |= CELL_STARTS_WORD;
      r.mark_in_word(i + 1, last);
      i = (r.own_flags(i) & CELL_IN_WORD) ? i + 1 : last + 1;
      continue;
    }
    if ((s->section_flags & SECTION_SUFFIX) && i >= n0) {
      const int n = rule_reach(s, i, i, false);
      const int first = i - n;
      if (n > 0 && r.m[first][i] == nullptr) {
        word_entry* e = rule_entry(s, ENTRY_IS_WORD);
        if (e == nullptr) return;
        r.put(first, i, e);
        r.own_flags(first) |= CELL_STARTS_WORD;
        r.mark_in_word(first + 1, i);
        for (int j = first + 1; j < i; ++j) {
          if (r.m[first][j] != nullptr)
            r.m[first][j]->flags |= ENTRY_HAS_LONGER;
        }
      }
    }
    ++i;
  }
}

// Rule words grown from a two-cell word, right to left.
void rule_words::two_cell_rules() {
  for (int v = r.t - 2; v >= 0;) {
    const word_entry* pair = r.m[v][v + 1];
    // A cell whose answer is remembered says whether any rule word begins
    // with it; only then is the pair asked about.
    const rule_section* s =
        pair != nullptr && !(pair->flags & ENTRY_HAS_LONGER) &&
                (!r.section_known[v] || r.rule_head[v])
            ? rule_section_of_word(r.in.rules, r.bytes_of(v),
                                   r.len_of(v, v + 1))
            : nullptr;
    if (s == nullptr) {
      --v;
      continue;
    }
    const int n0 = s->znum_min > 0 ? s->znum_min : 1;
    if ((s->section_flags & SECTION_PREFIX) && v + 1 + n0 < r.t) {
      const int n = rule_reach(s, v, v + 1, true);
      if (n == 0) {
        --v;
        continue;
      }
      const int last = v + 1 + n;
      word_entry* e = rule_entry(s, ENTRY_IS_WORD);
      if (e == nullptr) return;
      r.put(v, last, e);
      r.m[v][v + 1]->flags |= ENTRY_HAS_LONGER;
      r.mark_in_word(v + 2, last);
      v -= 2;
      continue;
    }
    if ((s->section_flags & SECTION_SUFFIX) && v >= n0) {
      const int n = rule_reach(s, v, v + 1, false);
      if (n == 0) {
        --v;
        continue;
      }
      const int first = v - n;
      word_entry* e = rule_entry(s, ENTRY_IS_WORD);
      if (e == nullptr) return;
      r.put(first, v + 1, e);
      r.own_flags(first) |= CELL_STARTS_WORD;
      r.mark_in_word(first + 1, v + 1);
      // Every word of the row is marked, the new one included; the
      // longest-match walk then settles for the last word up to its bound.
      for (int j = first + 1; j <= v + 1; ++j) {
        if (r.m[first][j] != nullptr) r.m[first][j]->flags |= ENTRY_HAS_LONGER;
      }
      v = first - 1;
      continue;
    }
    --v;
  }
}

// Stretches of overlapping words and the cells outside every word, strictly
// in text order. A stretch begins at a cell that starts a word and that no
// earlier word covers, and every word that begins inside it ends inside it.
void run_build::cut_stretches(emit_context* emit) {
  int s = 0;
  for (int l = 0; l < t; ++l) {
    const unsigned char f = own_flags(l);
    if (f & CELL_IN_WORD) continue;
    if (s < l) {
      cut_stretch(emit, s, l - 1);
      if (emit->failed) return;
    }
    s = l;
    if (f & CELL_STARTS_WORD) continue;
    emit_word(emit, l, l);
    if (emit->failed) return;
    s = l + 1;
  }
  if (s < t) cut_stretch(emit, s, t - 1);
}

// Most stretches are one word: the longest word of their first row
// reaches their last cell, and choose_best_path would emit just that word.
void run_build::cut_stretch(emit_context* emit, int first, int last) {
  if (last > first && longest_word_at(m, first, last) == last) {
    emit_word(emit, first, last);
  } else {
    choose_best_path(emit, first, last);
  }
}

// The run of t cells segmented into ctx.out. Requires: the scratch is
// made.
bool segment_cells(const run_context& ctx, const cell_span* cells, int t) {
  const segment_input& in = ctx.in;
  run_scratch* scratch = *in.scratch;
  mem_pool* pool = run_scratch_begin(scratch, in.dicts, in.rules);
  run_build run(in, scratch, pool, cells, t);
  run.m = run_scratch_matrix(scratch, run.t, run.t);
  if (run.m == nullptr) return false;
  run.notes = run_scratch_notes(scratch);
  run.run_entries = run_scratch_run_entries(scratch);

  word_lookup look(in, cells, run.t);
  run.make_entries();
  run.find_words(&look);
  if (!run.failed && in.rules != nullptr) {
    rule_words rules{run};
    if (run.may_trigger) rules.one_cell_rules();
    if (!run.failed && run.may_begin_pair) rules.two_cell_rules();
  }
  if (run.failed) return false;
  emit_context emit{run.m, cells, in.mode, in.rules, ctx.state, ctx.out, false};
  new_word_pending pending;
  if ((in.options & RULE_OPTION_NEW_WORDS) && !(in.mode & MODE_DUALITY)) {
    // Duality pairs lone characters its own way: the two do not combine.
    emit.pending = &pending;
    emit.text = reinterpret_cast<const unsigned char*>(in.text);
    emit.charset = in.charset;
  }
  run.cut_stretches(&emit);
  emit_run_end(&emit);
  return !emit.failed;
}

}  // namespace

bool segment_cjk_run(const run_context& ctx, int start, int end, int count) {
  const segment_input& in = ctx.in;
  ctx.state->lone_cell = -1;
  if (in.text == nullptr || count <= 0) return true;
  if (count > kMaxCells) count = kMaxCells;
  if (end > in.text_len) end = in.text_len;  // never read past the text
  if (*in.scratch == nullptr) {
    *in.scratch = run_scratch_new();
    if (*in.scratch == nullptr) return false;
  }
  cell_span* cells = run_scratch_cells(*in.scratch);
  return segment_cells(ctx, cells, make_bounds(in, start, end, count, cells));
}

bool segment_cjk_cells(const run_context& ctx, const cell_span* cells,
                       int count) {
  const segment_input& in = ctx.in;
  ctx.state->lone_cell = -1;
  if (in.text == nullptr || count <= 0) return true;
  if (*in.scratch == nullptr) {
    *in.scratch = run_scratch_new();
    if (*in.scratch == nullptr) return false;
  }
  return segment_cells(ctx, cells, count);
}

}  // namespace tavu
