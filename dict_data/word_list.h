/* SPDX-License-Identifier: MIT */
// dict_data/word_list.h: a dictionary's words as a plain list in memory, the
// common ground of the commands that make dictionaries from data (train,
// adapt, discover): reading a dictionary's words, the frequency mapping of
// the default dictionaries, characters of the three charsets, lines of a
// text stream, and text dictionary output.
#ifndef TAVU_DICT_DATA_WORD_LIST_H_
#define TAVU_DICT_DATA_WORD_LIST_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavu {

struct char_width_table;

// One word with the values a dictionary stores for it.
struct dict_word {
  std::string word;
  float tf;
  float idf;
  char attr[3];  // up to two characters, zero-padded
};

// The charsets of texts and word lists.
enum class text_charset { utf8, gbk, big5 };

// The byte length of the character at s (n > 0 bytes available), or 0 when
// the bytes there are no valid character of the charset: a UTF-8 sequence
// that is cut, overlong, a surrogate or past U+10FFFF; a double-byte lead
// without a trail byte of its range; 0x80 and 0xFF in GBK and Big5.
int charset_char_len(text_charset cs, const unsigned char* s, size_t n);

// Whether the character of len bytes at s (valid, as charset_char_len
// measured it) is a Chinese character: the unified ideographs, their
// extensions and compatibility forms in UTF-8; the character rows of GBK
// and Big5 (not their symbol, punctuation and full-width Latin rows).
bool charset_is_ideograph(text_charset cs, const unsigned char* s, int len);

// Frequencies and tf. The default dictionaries map a word's count in a
// corpus of about REFERENCE_WORDS words to tf = 0.005 * max(freq, 1)^0.85;
// tf_from_count is that mapping and count_from_tf its inverse (0 for a
// tf of 0 or less).
constexpr double REFERENCE_WORDS = 60e6;
double tf_from_count(double freq);
double count_from_tf(double tf);

// The words (entries marked as words) of the dictionary at path: a text
// word list when text is true, else an XDB file; widths are those of the
// texts it serves. False when it cannot be read or memory ran out.
bool word_list_load(const char* path, bool text,
                    const char_width_table* widths,
                    std::vector<dict_word>* out);

// Writes each word as a text dictionary line "word tf idf attr" with four
// significant digits (attr left out when empty), in the order given.
// Words that the format cannot hold (a blank, a zero byte, a first byte
// ';' or '#' that would make a comment) are left out and counted in
// *skipped when given. False when the stream reports an error.
bool word_list_write_text(const std::vector<dict_word>& words, std::FILE* out,
                          size_t* skipped);

// Calls line(ctx, text) for each line of in, without its line end (LF,
// with a CR before it dropped too), the last line also when it has no end.
// Lines may be of any length. False on a read error.
bool for_each_line(std::FILE* in,
                   void (*line)(void* ctx, std::string_view text), void* ctx);

// As for_each_line, in pieces of at most about max_piece bytes: a line
// longer than that is handed over in parts, each ending after the last
// ASCII blank of the bytes read (or, with none, at the last character
// boundary of cs), line_end false for all but the part that ends the line.
// Memory stays bounded whatever a line's length. False on a read error.
bool for_each_line_piece(std::FILE* in, text_charset cs, size_t max_piece,
                         void (*piece)(void* ctx, std::string_view text,
                                       bool line_end),
                         void* ctx);

// Sets attr from text: its first one or two bytes, zero-padded.
void dict_word_set_attr(dict_word* w, std::string_view text);

}  // namespace tavu

#endif  // TAVU_DICT_DATA_WORD_LIST_H_
