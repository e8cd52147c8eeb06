/* SPDX-License-Identifier: MIT */
// base/status.h: what went wrong in a load or a call, for the handle's
// status (tavu_status in tavu_ext.h): a TAVU_STATUS_* code and a one-line
// message naming the file and the line or the reason. Modules that can
// fail take a status* (null: nobody asks) and fill it where they know why.
#ifndef TAVU_BASE_STATUS_H_
#define TAVU_BASE_STATUS_H_

#include <cstddef>

#include "tavu_ext.h"

namespace tavu {

struct status {
  int code;  // TAVU_STATUS_*
  char message[TAVU_STATUS_MESSAGE_MAX];
  // Every line of a file the last load passed over, one "FILE:LINE: why"
  // a line, each ending in '\n': on the heap, or null for none.
  char* details;
  size_t details_len;
  size_t details_room;
  int details_lines;
};

// Most detail lines a status keeps; the rest are counted in a last line.
constexpr int STATUS_DETAIL_LINES_MAX = 1000;

// Sets the code and the message (printf-style, cut to fit). Null st does
// nothing.
void status_set(status* st, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Back to TAVU_STATUS_NONE and "", the details freed. Null does nothing.
void status_clear(status* st);

// Adds one line to the details (printf-style; the line end is added).
// False when the heap has no room for it (the details stay as they were).
// Null st does nothing and gives true.
bool status_add_detail(status* st, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Why path cannot be opened for reading as a regular file, set into st
// with "path: reason" (not found, not a regular file, permission denied);
// false, st untouched, when it can be: the reason lies elsewhere.
bool status_explain_path(status* st, const char* path);

}  // namespace tavu

#endif  // TAVU_BASE_STATUS_H_
