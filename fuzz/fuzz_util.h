/* SPDX-License-Identifier: MIT */
// fuzz/fuzz_util.h: what the fuzz targets share: a private scratch
// directory, file writing, a check that aborts with a message, and the
// invariants of a segmentation and of the statistics over it.
#ifndef TAVU_FUZZ_FUZZ_UTIL_H_
#define TAVU_FUZZ_FUZZ_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavu.h"

namespace tavu_fuzz {

// Reports a broken invariant on stderr and aborts, so that libFuzzer keeps
// the input and the replay driver's test fails.
[[noreturn]] void fail(const char* file, int line, const char* what);

#define FUZZ_CHECK(cond)                                       \
  do {                                                         \
    if (!(cond)) ::tavu_fuzz::fail(__FILE__, __LINE__, #cond); \
  } while (0)

// A directory private to this process, created on first use and removed
// with everything in it when the process exits. TMPDIR points inside it
// (its "tmp" subdirectory), so dictionary caches never leave it.
const std::string& scratch_dir();

// Writes bytes to path, replacing the file. False when it cannot.
bool write_file(const std::string& path, const void* data, size_t size);
bool write_file(const std::string& path, const std::string& bytes);

// One token as the checks keep it.
struct token_record {
  int32_t pos;
  int len;
  uint32_t idf_bits;  // compared bit for bit
  float idf;
  char attr[3];
};
using token_lists = std::vector<std::vector<token_record>>;

// What every segmentation must satisfy, whatever the text, dictionaries,
// rules and mode: a token lies inside the text and is not empty, attr
// holds two bytes and a zero (and a first byte that is not zero with
// attr_nonempty), no token of a list starts before the list's first token,
// every token of a list starts at or after the end of every token of the
// lists before (runs do not overlap), a line break comes back alone as a
// one-byte "un" token, and each list takes at least one byte of the text
// (so there are at most as many lists as bytes). With every_byte (for a
// handle without MODE_IGNORE) no text is lost either: once the text is
// exhausted, every byte that is not a blank lies inside some token, except
// a character cut off by the end of the text (its at most five bytes).
// With no_overlap (a handle without splitting modes and without
// MODE_DUALITY, whose pairs overlap their characters by design) the tokens
// of one list do not overlap either: each starts at or after the end of
// those before, except the letter and digit pieces of a Latin token, which
// overlap each other in every mode.
struct pull_checks {
  bool attr_nonempty;
  bool every_byte;
  bool no_overlap;
};

// Whether the handle's mode lets the tokens of one list overlap: a
// splitting mode (parts inside words, letter/digit pieces beside their
// token) or MODE_DUALITY.
bool mode_overlaps(unsigned mode_bits);

// Sends the text, pulls every list with the checks and returns the tokens.
token_lists pull_checked(tavu_handle* h, const char* text, int len,
                         const pull_checks& checks);

// Pulls at most max_lists more lists with the checks, from wherever the
// handle is in the text, and appends them to lists (which holds the lists
// pulled before, for the checks). True when the text is exhausted.
bool pull_more_checked(tavu_handle* h, const char* text, int len,
                       const pull_checks& checks, size_t max_lists,
                       token_lists* lists);

// True when the two segmentations are the same token for token (weights
// bit for bit).
bool same_tokens(const token_lists& a, const token_lists& b);

// Runs tavu_get_tops, tavu_get_words and tavu_has_word with filters and a
// limit chosen by selector, frees what they return, and checks their
// results against the segmentation in lists: has_word agrees with the
// tokens, get_words counts exactly the tokens that pass the filter, get_tops
// is in descending weight order, holds no more than the limit, and counts
// exactly the tokens that its tests let through. lists must be what the
// handle's text segments into now (so not under MODE_DUALITY, whose state
// carries over from one pass to the next); with exact false only the
// checks that hold for any pass are made.
void check_stats(tavu_handle* h, const char* text, const token_lists& lists,
                 unsigned selector, bool exact);

// A second pass over the handle's text that stops after stop lists for
// check_stats (exact against first, the first pass, unless duality) and
// then pulls the rest with the checks. Outside MODE_DUALITY it must give
// the same tokens as first: the statistics put the position back.
void check_interrupted_pass(tavu_handle* h, const char* text, int len,
                            const pull_checks& checks, const token_lists& first,
                            size_t stop, unsigned selector, bool duality);

}  // namespace tavu_fuzz

#endif  // TAVU_FUZZ_FUZZ_UTIL_H_
