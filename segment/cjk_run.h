// segment/cjk_run.h: entry of the CJK engine.
#ifndef TAVU_SEGMENT_CJK_RUN_H_
#define TAVU_SEGMENT_CJK_RUN_H_

#include "tavu.h"

namespace tavu {

// Segments the run of multi-byte characters from h->offset up to end and
// appends its tokens. count is the driver's bound on the run's cells (at
// most 128, never below the number of cells). When memory runs out the run
// is abandoned: its tokens are dropped and its tables released.
void segment_cjk_run(tavu_handle* h, int end, int count);

}  // namespace tavu

#endif  // TAVU_SEGMENT_CJK_RUN_H_
