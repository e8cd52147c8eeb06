// SPDX-License-Identifier: MIT
// api/tavu_ext_status.cc: reading and clearing a handle's status.
#include "tavu_ext.h"

#include "api/handle.h"
#include "base/status.h"

// The readers copy out fields of the handle's status, and a null handle is accepted throughout,
// giving neutral values or no action.
int tavu_status(const tavu_handle* h) {
  return h == nullptr ? TAVU_STATUS_NONE : h->status.code;
}

const char* tavu_status_message(const tavu_handle* h) {
  return h == nullptr ? "" : h->status.message;
}

void tavu_clear_status(tavu_handle* h) {
  if (h != nullptr) tavu::status_clear(&h->status);
}

const char* tavu_status_details(const tavu_handle* h) {
  // A handle without details also reads as empty text.
  if (h == nullptr || h->status.details == nullptr) return "";
  return h->status.details;
}
