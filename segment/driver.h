// segment/driver.h: the outer loop that cuts a text into runs, and the one
// way every segmenter adds a token to the handle's list.
#ifndef TAVU_SEGMENT_DRIVER_H_
#define TAVU_SEGMENT_DRIVER_H_

#include <cstdint>

#include "tavu.h"

namespace tavu {

// Appends a token (pos, weight, len bytes, attr: its first two characters,
// zero-padded) at the tail of the handle's list. False when it could not be
// allocated; the list is then unchanged.
bool append_token(tavu_handle* h, int pos, float weight, int len,
                  const char* attr);

// The tokens of the next run, as a new list owned by the caller, or null
// when the text holds no more tokens.
tavu_token* driver_next_result(tavu_handle* h);

// Frees a token list, or any part of one from a token to its end. Null
// does nothing.
void token_list_free(tavu_token* list);

// Copies the next tokens into the caller's arrays (any may be null), at
// most cap of them; the rest of a run's list waits in h->pending. Returns
// how many were copied, 0 at the end of the text. Requires: cap >= 0.
int driver_fill_tokens(tavu_handle* h, int32_t* byte_pos, int32_t* byte_len,
                       float* idf, char* attr, int cap);

// ln(n) * 2.5 in double precision, stored as a float: the weight of a Latin
// word of n bytes.
float latin_weight(int n);

}  // namespace tavu

#endif  // TAVU_SEGMENT_DRIVER_H_
