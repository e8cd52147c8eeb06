// SPDX-License-Identifier: MIT
// The conversion to UTF-8 through the C library's iconv.
#include <errno.h>
#include <iconv.h>

#include "text_charset.h"

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The first of the names that this C library can convert from.
iconv_t open_first(const char* const* names) {
  for (; *names != nullptr; ++names) {
    iconv_t cd = iconv_open("UTF-8", *names);
    if (cd != kNoConverter) return cd;
  }
  return kNoConverter;
}

}  // namespace

struct text_to_utf8::impl {
  iconv_t cd = kNoConverter;
};

text_to_utf8::text_to_utf8(text_charset from) : impl_(new impl) {
  static const char* const kGbk[] = {"GBK", "GB18030", "CP936", nullptr};
  static const char* const kBig5[] = {"BIG5-HKSCS", "BIG5HKSCS", "BIG5",
                                      "CP950", nullptr};
  if (from == TEXT_GBK) impl_->cd = open_first(kGbk);
  if (from == TEXT_BIG5) impl_->cd = open_first(kBig5);
}

text_to_utf8::~text_to_utf8() {
  if (impl_->cd != kNoConverter) iconv_close(impl_->cd);
}

bool text_to_utf8::convert(const char* s, size_t n, std::string* out) {
  if (impl_->cd == kNoConverter) return false;
  iconv(impl_->cd, nullptr, nullptr, nullptr, nullptr);  // initial state
  const size_t old_size = out->size();
  // A double-byte character becomes at most four bytes of UTF-8 (Big5-HKSCS
  // may give two code points for one character: still within 4 per byte).
  out->resize(old_size + 4 * n + 8);
  char* in = const_cast<char*>(s);
  size_t in_left = n;
  char* dst = &(*out)[old_size];
  size_t dst_left = out->size() - old_size;
  bool ok = iconv(impl_->cd, &in, &in_left, &dst, &dst_left) !=
                static_cast<size_t>(-1) &&
            in_left == 0 &&
            // Flushes a character held back to see whether the next one
            // combines with it.
            iconv(impl_->cd, nullptr, nullptr, &dst, &dst_left) !=
                static_cast<size_t>(-1);
  if (!ok) {
    out->resize(old_size);
    return false;
  }
  out->resize(out->size() - dst_left);
  return true;
}
