// SPDX-License-Identifier: MIT
// tools/tavu.cc: the segmenting command. It reads files or standard input,
// hands the text to the library through the public interface only and
// writes what comes back: words, tab-separated tokens, JSON Lines, or the
// keyword statistics of each input.
//
// Inputs are segmented in chunks cut after a line break that the walk by
// the charset's widths lands on (text_chunk.h). No run of the segmenter
// crosses such a break, so the tokens of the chunks are the tokens of the
// whole text; memory stays bounded by the chunk buffer. Only a line longer
// than the buffer (kMaxChunkFactor chunks) is cut elsewhere: after its last
// blank, or failing that at a character boundary.
//
// Exit status: 0 done, 1 --has found no word, 2 any error (one line on
// standard error naming the file and the reason; "out of memory" when an
// allocation failed).
//
// The command's rooms: cli_options (the options and their parser),
// cli_setup (data places, the handle set up), cli_input (reading inputs),
// cli_writer (words, TSV, JSON), cli_pipeline (the chunk loop and the
// worker threads), cli_stats (the statistics output).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli_input.h"
#include "cli_options.h"
#include "cli_pipeline.h"
#include "cli_setup.h"
#include "cli_stats.h"
#include "tavu.h"
#include "tavu_ext.h"
#include "tool_util.h"

const char kToolName[] = "tavu";

namespace {

using namespace tavu_cli;

constexpr int kExitNotFound = 1;
constexpr int kExitError = 2;

struct handle_deleter {
  void operator()(tavu_handle* h) const { tavu_free(h); }
};

int run(int argc, char** argv) {
  options opts;
  switch (parse_args(argc, argv, &opts)) {
    case PARSE_HELP: {
      std::fputs(usage().c_str(), stdout);
      const data_places places = find_data_places(argv[0]);
      if (places.from_env) {
        std::printf("  (TAVU_DATA is set: %s)\n", places.dirs[0].c_str());
      } else {
        for (const std::string& d : places.dirs)
          std::printf("  %s\n", d.c_str());
      }
      return 0;
    }
    case PARSE_VERSION:
      std::printf("tavu %s\n", tavu_version());
      return 0;
    case PARSE_ERROR:
      return kExitError;
    case PARSE_RUN:
      break;
  }

  // Every named input is checked before anything is written, so a missing
  // file never leaves the output half-done: each one that cannot be read is
  // named, and with several inputs a last line says that none was
  // segmented.
  int stdin_uses = 0;
  size_t unreadable = 0;
  for (const std::string& arg : opts.inputs) {
    if (arg == "-") {
      ++stdin_uses;
    } else if (!check_input_readable("input", arg.c_str())) {
      ++unreadable;
    }
  }
  if (unreadable > 0) {
    if (opts.inputs.size() > 1) {
      complain(
          "no input segmented: every input is checked before the first is "
          "read, and %zu of the %zu cannot be",
          unreadable, opts.inputs.size());
    }
    return kExitError;
  }
  if (stdin_uses > 1) {
    complain("standard input (-) given more than once");
    return kExitError;
  }

  std::unique_ptr<tavu_handle, handle_deleter> h(tavu_new());
  if (h == nullptr) {
    complain("out of memory");
    return kExitError;
  }
  if (!setup_handle(h.get(), opts, argv[0])) return kExitError;

  const bool several = opts.inputs.size() > 1;
  bool found = false;
  run_notes notes;
  for (const std::string& arg : opts.inputs) {
    input in;
    if (!open_input(arg, &in)) return kExitError;
    bool ok = opts.stat == STAT_NONE
                  ? segment_input(h.get(), in, opts, &notes)
                  : stats_input(h.get(), in, opts, several, &found, &notes);
    if (!ok) return kExitError;
  }

  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    complain("cannot write standard output: %s", std::strerror(errno));
    return kExitError;
  }
  if (opts.stat == STAT_HAS && !found) return kExitNotFound;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // Texts are bytes: no line-end translation either way.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  exit_on_out_of_memory();
  setup_signals();
  return run(argc, argv);
}
