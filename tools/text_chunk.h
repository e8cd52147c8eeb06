/* SPDX-License-Identifier: MIT */
// tools/text_chunk.h: where the tavu command may end a chunk of its input.
//
// The library steps through a text by the widths of its charset (the
// length of a character is read from its first byte), so a byte only
// starts a character when a walk by those widths from the start of the
// text lands on it. (A lead byte whose later bytes cannot continue it
// stands alone in the library; the walk here takes them in, so it lands on
// fewer places than the library's, never on one that is not a character
// boundary there.) A chunk therefore ends only where such a walk from the
// chunk's start lands exactly on its end, and the next chunk starts on a
// character. The tokens of the chunks are then the
// tokens of the whole text as long as each cut follows a line feed or a
// blank that is a character of its own: no run of the segmenter crosses
// one.
#ifndef TAVU_TOOLS_TEXT_CHUNK_H_
#define TAVU_TOOLS_TEXT_CHUNK_H_

#include <cstddef>

// The two width tables of the library: UTF-8 (lead bytes 0xC0 to 0xFD
// take 2 to 6 bytes) and the double-byte one of GBK and Big5 (0x81 to 0xFE
// take 2).
enum text_chunk_charset { TEXT_CHUNK_UTF8, TEXT_CHUNK_DBCS };

// Where a chunk of buf[0, n) may end, buf[0] being the start of a
// character:
// - just after the last line feed that is a character of its own and lies
//   at or after byte from (bytes before from are known to hold none);
// - else, with full set (the buffer cannot grow), just after the last blank
//   that is a character of its own, or failing that at the last character
//   boundary, which splits the run there but never a character;
// - else 0: read on.
// With full set the result is never 0 for n > 0.
size_t text_chunk_cut(const char* buf, size_t n, size_t from,
                      text_chunk_charset charset, bool full);

#endif  // TAVU_TOOLS_TEXT_CHUNK_H_
