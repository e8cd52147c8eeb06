/* SPDX-License-Identifier: MIT */
// tools/cli_input.h: the inputs of the tavu command: opening, reading,
// the byte-order mark, the charset check and the chunk size.
#ifndef TAVU_TOOLS_CLI_INPUT_H_
#define TAVU_TOOLS_CLI_INPUT_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "cli_options.h"

namespace tavu_cli {

// The chunk size without TAVU_CHUNK_BYTES.
constexpr size_t kDefaultChunk = 1 << 20;
// A line without a break may grow the buffer to this many chunks.
constexpr size_t kMaxChunkFactor = 16;

using file_ptr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

inline int close_nothing(std::FILE*) { return 0; }

// An open input: standard input is not closed at the end.
struct input {
  std::string name;  // as shown in messages: the path, or "standard input"
  file_ptr file{nullptr, &std::fclose};
  long long size = -1;  // of a regular file, else -1
};

bool open_input(const std::string& arg, input* in);

// True, after a complaint, when reading in failed.
bool read_failed(const input& in);

// The chunk size: TAVU_CHUNK_BYTES (for the tests), else 1 MB.
size_t chunk_size();

// What the run has told the user once and does not repeat.
struct run_notes {
  bool charset_warned = false;
};

// The bytes at the start of an input that the checks of start_of_input
// look at.
constexpr size_t kHeadBytes = 64 << 10;

// The length of the UTF-8 byte-order mark at the start of an input read
// as UTF-8: it is no text, so it is skipped (offsets still count it).
size_t bom_length(const options& opts, const char* s, size_t n);

// Warns, once a run, when the start of an input does not read as the
// chosen charset but does as another: text in the wrong charset is
// segmented into nonsense without any error.
void check_charset(const input& in, const options& opts, const char* s,
                   size_t n, run_notes* notes);

// The whole input in memory, for the statistics. False on an error, already
// reported.
bool read_whole(input& in, std::string* text);

}  // namespace tavu_cli

#endif  // TAVU_TOOLS_CLI_INPUT_H_
