/* SPDX-License-Identifier: MIT */
// segment/cjk_run.h: entry of the CJK engine.
#ifndef TAVU_SEGMENT_CJK_RUN_H_
#define TAVU_SEGMENT_CJK_RUN_H_

#include "segment/run_context.h"

namespace tavu {

struct cell_span;

// Segments the run of multi-byte characters from start up to end into
// ctx.out. count is the driver's bound on the run's cells (at most
// RUN_MAX_CELLS, never below the number of cells). False when memory ran
// out: the run is then incomplete.
[[nodiscard]] bool segment_cjk_run(const run_context& ctx, int start, int end,
                                   int count);

// segment_cjk_run over a run whose cells the driver found as it cut the
// run: count cells (at most RUN_MAX_CELLS), each a multi-byte character or
// a stretch of single bytes, in text order, without gaps. cells is read
// during the call only.
[[nodiscard]] bool segment_cjk_cells(const run_context& ctx,
                                     const cell_span* cells, int count);

}  // namespace tavu

#endif  // TAVU_SEGMENT_CJK_RUN_H_
