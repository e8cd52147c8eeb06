// SPDX-License-Identifier: MIT
// dbcs_to_utf8: the double-byte characters' conversion remembered, over
// whichever text_to_utf8 the platform has (linked with it).
#include <cstring>

#include "text_charset.h"

dbcs_to_utf8::dbcs_to_utf8(text_charset from) : to_utf8_(from) {}

int dbcs_to_utf8::convert(const unsigned char* s, char* out) {
  slot& e = slots_[slot_of(s)];
  if (e.len == kFails) return -1;
  scratch_.clear();
  if (!to_utf8_.convert(reinterpret_cast<const char*>(s), 2, &scratch_) ||
      scratch_.size() > kMaxBytes) {
    e.len = kFails;
    return -1;
  }
  std::memcpy(out, scratch_.data(), scratch_.size());
  if (scratch_.size() > kSlotBytes) {
    e.len = kLong;
  } else {
    std::memcpy(e.bytes, scratch_.data(), scratch_.size());
    e.len = static_cast<uint8_t>(scratch_.size());
  }
  return static_cast<int>(scratch_.size());
}
