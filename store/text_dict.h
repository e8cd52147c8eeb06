/* SPDX-License-Identifier: MIT */
// store/text_dict.h: importing text word lists, with an XDB cache in the
// temporary directory.
//
// Text format: one entry per line; ';' or '#' as the first byte makes a
// comment; fields separated by spaces, tabs, CR and LF: word, tf (1.0),
// idf (1.0), attr ("@"). Lines are read in pieces of at most 1022 bytes. A
// line whose tf or idf is not a finite float is skipped.
#ifndef TAVU_STORE_TEXT_DICT_H_
#define TAVU_STORE_TEXT_DICT_H_

#include <cstddef>
#include <cstdint>

#include "store/file_identity.h"

namespace tavu {

struct char_width_table;
struct xdb_handle;
struct hash_tree;

// One word of a list: its bytes (not copied) and values. attr is up to
// two characters, zero-padded; a list line without one gives "@".
struct list_word {
  const char* word;
  int word_len;
  float tf;
  float idf;
  char attr[3];
};

// The identity of the list a cache was built from (store/file_identity.h),
// kept in the cache itself under a key no list word or text lookup can have
// (a word holds no zero byte, and nothing looked up starts with one), so
// that the cache and its identity are replaced together.
constexpr char TEXT_DICT_IDENTITY_KEY[] = "\0tavu-list";
constexpr int TEXT_DICT_IDENTITY_KEY_LEN = 10;

// What a list imports to: its cache, open (xdb), or the list parsed into a
// tree; exactly one of them is set.
struct text_dict_store {
  xdb_handle* xdb;
  hash_tree* tree;
};

// Imports the list at path into *out, or false when the list cannot be
// read (missing, not a regular file, a full path that does not fit, a read
// error) or the heap is exhausted. The cache is reused (to be searched in
// place, or loaded with DICT_IN_MEMORY) only when it is a regular file of
// this user that nobody else may write, opened without following links,
// modified strictly later than the list, and records the identity of the
// list as it is now (path, size, modification time to the nanosecond,
// device, inode). Otherwise the list is parsed into a tree with the widths
// given (prefixes by character), and the cache is written anew, with that
// identity, only if the list was in one state from before it was opened
// until after it was read: under a temporary name in the cache directory,
// every write checked, then renamed into place. Without a usable cache
// directory, or when the cache cannot be written, the import still
// succeeds. after_parse(ctx) (when not null) is called once a list has
// been parsed and before its identity is checked again and the cache
// written: a window for tests onto an import in progress.
// dict_layer_from_text (dict/dict_stack.h) makes a layer of the store.
bool text_dict_load(const char* path, const char_width_table* widths,
                    void (*after_parse)(void* ctx), void* ctx,
                    text_dict_store* out);

// The list at path parsed into a new tree (the caller's, released with
// hash_tree_destroy) as text_dict_load parses it: each word an entry with
// ENTRY_IS_WORD, every beginning of two characters or more that is not
// the whole word an entry with ENTRY_HAS_LONGER (characters by the widths;
// null: the double-byte table), a later line for the same word replacing
// its values. No cache is read or written. Null when the list cannot be
// read or the heap is exhausted.
hash_tree* text_dict_parse(const char* path, const char_width_table* widths);

// What the reader of a list passes over in a part of a line, or reads
// otherwise than written there.
enum list_line_problem {
  LIST_LINE_CONTINUED,     // not the start of its line (the line is longer
                           // than a piece): read as a line of its own
  LIST_LINE_ZERO_BYTE,     // holds a zero byte: the bytes after it are not
                           // read
  LIST_LINE_NOT_FINITE,    // tf or idf not finite as a 32-bit float: the
                           // line is skipped
  LIST_LINE_NOT_NUMBER,    // tf or idf not a number as a whole: read as its
                           // leading number, 0 when it has none
  LIST_LINE_ATTR_CUT,      // attr longer than two bytes: the first two kept
  LIST_LINE_EXTRA_FIELDS,  // fields after the fourth: ignored
};

// One problem of a part. field is 1 (tf) or 2 (idf) for NOT_FINITE and
// NOT_NUMBER, 3 for ATTR_CUT, 0 otherwise; text is that field as written
// (zero-terminated) or null; value is what the field is read as.
struct list_line_note {
  list_line_problem problem;
  int field;
  const char* text;
  float value;
};

// The most notes of one part: CONTINUED, ZERO_BYTE, two number fields,
// ATTR_CUT, EXTRA_FIELDS.
constexpr int LIST_LINE_NOTES_MAX = 6;

// A part of a list (a line, or a piece of a longer one) as the reader read
// it. line is the part with its line end, line_len bytes (zero bytes
// included); fields counts its fields up to the first zero byte, 5 for
// more than four; word is the word taken from it, or null (the line is
// skipped, or it is a comment, or has no field); the notes are in the
// order above, the two number fields in field order. Everything points
// into the reader's buffer, valid during the call only.
struct list_line_report {
  int line_no;  // of the line the part belongs to, from 1
  const char* line;
  int line_len;
  int fields;
  const list_word* word;
  const list_line_note* notes;
  int note_count;
};

using list_line_reporter = void (*)(void* ctx, const list_line_report& part);

// Reads the list at path as text_dict_parse and every load parse it, and
// hands report (not null) every part it takes a word from or passes
// something over in, in file order, building nothing: what the parts say
// is taken is what a load of the list holds, a later line of a word
// replacing its values. Comments and parts of nothing but blanks are not
// reported, unless they continue a longer line or hold a zero byte. False
// when the list cannot be read (missing, not a regular file, a read error).
bool text_dict_read_reporting(const char* path, list_line_reporter report,
                              void* ctx);

// As text_dict_parse over count words given in memory instead of the lines
// of a list, in that order; words of no bytes are left out. The tree does
// not keep the words' bytes.
hash_tree* text_dict_from_words(const list_word* words, size_t count,
                                const char_width_table* widths);

// The cache file for a full path into out (DICT_PATH_MAX bytes): the
// private temporary directory and "tavu-%08x.xdb" of the CRC-32 of the
// full path. False when there is no usable cache directory.
bool text_dict_cache_path(const char* full_path, char out[DICT_PATH_MAX]);

// CRC-32 of IEEE 802.3 (reflected 0xEDB88320, start 0xFFFFFFFF, final
// complement).
uint32_t crc32_bytes(const char* data, int len);

// The identity recorded in the list cache at cache_path, into out
// (FILE_IDENTITY_ROOM bytes) and *len; false when the file cannot be read
// as a cache (not reached through a link) or records no identity that fits.
bool text_dict_read_identity(const char* cache_path, unsigned char* out,
                             int* len);

}  // namespace tavu

#endif  // TAVU_STORE_TEXT_DICT_H_
