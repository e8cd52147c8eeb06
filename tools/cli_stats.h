/* SPDX-License-Identifier: MIT */
// tools/cli_stats.h: the keyword statistics of one whole input (--tops,
// --words, --has), written as TSV or JSON Lines.
#ifndef TAVU_TOOLS_CLI_STATS_H_
#define TAVU_TOOLS_CLI_STATS_H_

#include "cli_input.h"
#include "cli_options.h"
#include "tavu.h"

namespace tavu_cli {

// Runs the statistics over one whole input. *found is set when --has finds
// a word. False on an error, already reported.
bool stats_input(tavu_handle* h, input& in, const options& opts, bool several,
                 bool* found, run_notes* notes);

}  // namespace tavu_cli

#endif  // TAVU_TOOLS_CLI_STATS_H_
