/* SPDX-License-Identifier: MIT */
// tools/cli_pipeline.h: one input of the tavu command segmented in
// chunks, by worker threads with forks of the handle when -j asks for
// more than one, and written in input order.
#ifndef TAVU_TOOLS_CLI_PIPELINE_H_
#define TAVU_TOOLS_CLI_PIPELINE_H_

#include "cli_input.h"
#include "cli_options.h"
#include "tavu.h"

namespace tavu_cli {

// Segments one input in chunks. False on a read error, already reported.
bool segment_input(tavu_handle* h, input& in, const options& opts,
                   run_notes* notes);

}  // namespace tavu_cli

#endif  // TAVU_TOOLS_CLI_PIPELINE_H_
