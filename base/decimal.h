/* SPDX-License-Identifier: MIT */
// base/decimal.h: locale-independent decimal conversion with the prefix
// semantics of the C library's strtod and strtol: leading blanks skipped,
// an optional sign, the longest valid prefix converted, 0 when there is
// none. The caller's locale (a decimal comma, say) never changes a result.
#ifndef TAVU_BASE_DECIMAL_H_
#define TAVU_BASE_DECIMAL_H_

namespace tavu {

// The value of the leading floating-point number of s; *end (when given)
// points just past it, or at s when there is none.
double decimal_to_double(const char* s, const char** end);

// The value of the leading decimal integer of s, saturated to the range of
// a 64-bit long as strtol does; *end as above.
long long decimal_to_long(const char* s, const char** end);

}  // namespace tavu

#endif  // TAVU_BASE_DECIMAL_H_
