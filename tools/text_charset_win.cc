// SPDX-License-Identifier: MIT
// The conversion to UTF-8 through the Windows code pages: 936 for GBK, 950
// for Big5 (Windows has no Big5-HKSCS code page).
#include <windows.h>

#include "text_charset.h"

// Bytes reach UTF-8 by way of UTF-16: the constructor picks the code page, and convert() decodes
// with it, then encodes, asking Windows for each length before filling a buffer.
struct text_to_utf8::impl {
  // Stays 0 for TEXT_UTF8, and convert() then returns false.
  unsigned code_page = 0;
};

text_to_utf8::text_to_utf8(text_charset from) : impl_(new impl) {
  if (from == TEXT_GBK) impl_->code_page = 936;
  if (from == TEXT_BIG5) impl_->code_page = 950;
}

text_to_utf8::~text_to_utf8() = default;

bool text_to_utf8::convert(const char* s, size_t n, std::string* out) {
  if (impl_->code_page == 0 || n > 0x10000000) return false;
  // MultiByteToWideChar fails on a zero length, so empty input succeeds here.
  if (n == 0) return true;
  const int len = static_cast<int>(n);
  // The flag makes invalid bytes fail the call instead of being replaced or dropped.
  int wide = MultiByteToWideChar(impl_->code_page, MB_ERR_INVALID_CHARS, s,
                                 len, nullptr, 0);
  if (wide <= 0) return false;
  std::wstring w(static_cast<size_t>(wide), L'\0');
  if (MultiByteToWideChar(impl_->code_page, MB_ERR_INVALID_CHARS, s, len,
                          &w[0], wide) != wide) {
    return false;
  }
  int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0,
                                  nullptr, nullptr);
  if (bytes <= 0) return false;
  const size_t old_size = out->size();
  out->resize(old_size + static_cast<size_t>(bytes));
  if (WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &(*out)[old_size], bytes,
                          nullptr, nullptr) != bytes) {
    // Earlier failures return before *out grows; only this one must shrink it back.
    out->resize(old_size);
    return false;
  }
  return true;
}
